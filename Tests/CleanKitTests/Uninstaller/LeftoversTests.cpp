/*
 * Checks which files in a home folder are held to belong to an app, and how they are measured.
 * Cases place folders in a fresh home and ask for the candidates of an app given as a plain value,
 * whose bundle need not exist. The list of installed apps acts as the counterweight: the same
 * folder is found or withheld depending on who else could own it. Folders stay in place within a
 * case, so later expectations build on earlier steps. The last cases go on to full leftovers with
 * sizes and evidence, and to measuring many apps at once.
 */
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AppWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace ostrel {
namespace {

using testing::AppWorld;

class LeftoversTest : public ::testing::Test {
 protected:
  // "~/..." for a candidate below the home folder, to keep expectations short.
  std::vector<std::string> found(const InstalledApp& app, const std::vector<InstalledApp>& installed) const {
    std::vector<std::string> paths;
    for (const std::string& path : AppUninstaller::candidates(app, installed, world.home))
      paths.push_back(FS::tilde(path, world.home));
    return paths;
  }
  std::string make(const std::string& relative) const { return world.folder(relative); }

  AppWorld world;
  // The pieces matter: "vendor" and "foo" are what vendor folders are searched by, and the name
  // equals the last piece but for case.
  const InstalledApp foo{"/Applications/Foo.app", "Foo", "com.vendor.foo"};
};

TEST_F(LeftoversTest, NameBasedLeftoversComeBeforeIdentifierBasedOnes) {
  make("Library/Caches/com.vendor.foo");
  make("Library/Application Support/Foo");
  make("Library/Caches/Unrelated");
  // The order is that of the search, not of creation: the cache was made first yet follows the
  // name match.
  EXPECT_EQ(found(foo, {foo}), (std::vector<std::string>{"~/Library/Application Support/Foo",
                                                         "~/Library/Caches/com.vendor.foo"}));
  world.file("Library/Preferences/com.vendor.foo.plist");
  world.file("Library/Saved Application State/com.vendor.foo.savedState/data");
  world.file("Library/HTTPStorages/com.vendor.foo.binarycookies");
  // An app finds its leftovers even when the installed list does not contain it. For savedState
  // the folder itself is reported, not the file in it.
  EXPECT_EQ(found(foo, {}),
            (std::vector<std::string>{"~/Library/Application Support/Foo", "~/Library/Caches/com.vendor.foo",
                                      "~/Library/Saved Application State/com.vendor.foo.savedState",
                                      "~/Library/HTTPStorages/com.vendor.foo.binarycookies",
                                      "~/Library/Preferences/com.vendor.foo.plist"}));
}

TEST_F(LeftoversTest, NamesWithSpacesAreTriedInTheirUsualSpellings) {
  // Without an identifier only the name can find anything. The folders below use its words joined,
  // or linked by _ or -, with capitals kept in Library and in lower case in the dot folders.
  const InstalledApp code("/Applications/Visual Studio Code.app", "Visual Studio Code");
  for (const char* folder :
       {"Library/Application Support/VisualStudioCode", "Library/Caches/Visual_Studio_Code",
        "Library/Logs/Visual-Studio-Code", ".config/visual-studio-code", ".cache/visual_studio_code",
        ".local/share/visualstudiocode"}) {
    make(folder);
  }
  EXPECT_EQ(found(code, {code}),
            (std::vector<std::string>{"~/Library/Application Support/VisualStudioCode",
                                      "~/Library/Caches/Visual_Studio_Code",
                                      "~/Library/Logs/Visual-Studio-Code", "~/.config/visual-studio-code",
                                      "~/.cache/visual_studio_code", "~/.local/share/visualstudiocode"}));
  make(".config/foo");
  EXPECT_TRUE(found(InstalledApp("/Applications/Foo.app", "Foo"), {}).empty())
      << "a name without spaces is never looked for in the dot folders";
}

TEST_F(LeftoversTest, NamesThatCannotIdentifyOneAppFindNothing) {
  make("Library/Application Support/Code");
  make("Library/Application Support/Go");
  make("Library/Application Support/Foo Bar");
  make("Library/Application Support/FooBar");
  EXPECT_TRUE(found(InstalledApp("/Applications/Code.app", "Code"), {}).empty()) << "a generic name";
  EXPECT_TRUE(found(InstalledApp("/Applications/Go.app", "Go"), {}).empty()) << "too short";
  const InstalledApp spaced("/Applications/Foo Bar.app", "Foo Bar");
  const InstalledApp joined("/Users/x/Applications/FooBar.app", "FooBar");
  // Both names normalise to "foobar", so neither folder can be pinned on one app and both are
  // withheld. With FooBar gone from the list, both are found.
  EXPECT_TRUE(found(spaced, {spaced, joined}).empty()) << "another app has the same normalised name";
  EXPECT_EQ(found(spaced, {spaced}).size(), 2u);
}

TEST_F(LeftoversTest, AnIdentifierSharedWithAnotherInstalledCopyFindsNothingByIdentifier) {
  make("Library/Caches/com.vendor.foo");
  make("Library/Application Support/Foo");
  // Identifiers are compared without regard to case. This copy has another name, so only the
  // identifier's cache is withheld; sameName below shares both, and nothing remains.
  const InstalledApp copy("/Users/x/Applications/Foo Copy.app", "Foo Copy", "COM.VENDOR.FOO");
  EXPECT_EQ(found(foo, {foo, copy}), std::vector<std::string>{"~/Library/Application Support/Foo"});
  const InstalledApp sameName("/Users/x/Applications/Foo.app", "Foo", "com.vendor.foo");
  EXPECT_TRUE(found(foo, {foo, sameName}).empty());
}

TEST_F(LeftoversTest, TheFamilyOfTheIdentifierUnlessALongerInstalledIdentifierClaimsIt) {
  // A family member continues the identifier after a dot or hyphen: foo-updater and foo.helper
  // belong, foobar does not. The .lock file is passed over in ByHost, where the .plist is taken.
  world.file("Library/Preferences/ByHost/com.vendor.foo.0A1B.plist");
  world.file("Library/Preferences/ByHost/com.vendor.foobar.plist");
  world.file("Library/Preferences/ByHost/com.vendor.foo.lock");
  world.file("Library/LaunchAgents/com.vendor.foo-updater.plist");
  make("Library/Containers/com.vendor.foo.helper");
  make("Library/Containers/com.vendor.foo.agent");
  make("Library/Application Scripts/com.vendor.foo.share");
  // This identifier is longer than com.vendor.foo and matches the agent container, which is
  // therefore left to the agent.
  const InstalledApp agent("/Applications/Foo Agent.app", "Foo Agent", "com.vendor.foo.agent");
  EXPECT_EQ(found(foo, {foo, agent}),
            (std::vector<std::string>{"~/Library/Preferences/ByHost/com.vendor.foo.0A1B.plist",
                                      "~/Library/LaunchAgents/com.vendor.foo-updater.plist",
                                      "~/Library/Containers/com.vendor.foo.helper",
                                      "~/Library/Application Scripts/com.vendor.foo.share"}));
}

TEST_F(LeftoversTest, VendorFoldersAndGroupContainersUnlessAnotherAppSharesTheVendor) {
  make("Library/Application Support/VENDOR/foo");
  make("Library/Caches/vendor/Foo");
  make("Library/Group Containers/group.com.vendor.foo");
  make("Library/Group Containers/ABCDE12345.com.vendor.foo");
  make("Library/Group Containers/ABCDE12345.com.vendor.other");
  // Entries of one folder come in listing order, which the file system chooses.
  const auto sorted = [](std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  EXPECT_EQ(
      sorted(found(foo, {foo})),
      (std::vector<std::string>{"~/Library/Application Support/VENDOR/foo", "~/Library/Caches/vendor/Foo",
                                "~/Library/Group Containers/ABCDE12345.com.vendor.foo",
                                "~/Library/Group Containers/group.com.vendor.foo"}));

  // Vendor and product pieces are both equal, so VENDOR/foo could belong to either app. The group
  // containers spell out the whole identifier, which still differs (com against org), and stay.
  const InstalledApp sameProduct("/Applications/Other.app", "Other", "org.vendor.foo");
  EXPECT_EQ(sorted(found(foo, {foo, sameProduct})),
            (std::vector<std::string>{"~/Library/Group Containers/ABCDE12345.com.vendor.foo",
                                      "~/Library/Group Containers/group.com.vendor.foo"}));
  // Here the reverse holds: the product differs, so vendor/foo is still unambiguous, while the
  // group containers go because two apps share com.vendor.
  const InstalledApp sameVendor("/Applications/Bar.app", "Bar", "com.vendor.bar");
  EXPECT_EQ(
      found(foo, {foo, sameVendor}),
      (std::vector<std::string>{"~/Library/Application Support/VENDOR/foo", "~/Library/Caches/vendor/Foo"}));
  // Alone, foo gave four results; the two that remain are its vendor folders, since foo.helper
  // continues foo's own identifier.
  const InstalledApp helper("/Applications/Foo Helper.app", "Foo Helper", "com.vendor.foo.helper");
  EXPECT_EQ(found(foo, {foo, helper}).size(), 2u) << "the app's own family does not share its vendor folders";

  make("Library/Application Support/vendor/go");
  EXPECT_TRUE(found(InstalledApp("/Applications/G.app", "G", "com.vendor.go"), {}).empty())
      << "a product piece shorter than 3 characters";
  // VENDOR/foo exists and fits the second and third piece, but a fourth piece rules out the vendor
  // lookup.
  EXPECT_TRUE(found(InstalledApp("/Applications/F.app", "F", "com.vendor.foo.mac"), {}).empty())
      << "four pieces";
}

TEST_F(LeftoversTest, EachLeftoverOnceAndNothingInsideAnotherCandidate) {
  make("Library/Caches/com.vendor.foo");
  const InstalledApp named("/Applications/com.vendor.foo.app", "com.vendor.foo", "COM.VENDOR.FOO");
  EXPECT_EQ(found(named, {}), std::vector<std::string>{"~/Library/Caches/com.vendor.foo"})
      << "the name and the identifier spell the same folder in two cases";

  make("Library/Application Support/Vendor/tool");
  // The name finds Vendor and the identifier finds Vendor/tool inside it. Only the outer folder is
  // kept, or the inner one would be counted twice.
  const InstalledApp vendor("/Applications/Vendor.app", "Vendor", "com.vendor.tool");
  EXPECT_EQ(found(vendor, {}), std::vector<std::string>{"~/Library/Application Support/Vendor"});

  // The lookup ignores case but returns the spelling on disk; a missing folder gives nothing.
  EXPECT_EQ(AppUninstaller::entry("VENDOR", world.home + "/Library/Application Support"), "Vendor");
  EXPECT_FALSE(AppUninstaller::entry("vendor", world.home + "/missing"));
}

TEST_F(LeftoversTest, PersonalDataOfBrowsersStaysMarked) {
  world.file("Library/Application Support/Google/Chrome/Default/History");
  world.file("Library/Caches/com.google.Chrome/cache");
  const InstalledApp chrome("/Applications/Google Chrome.app", "Google Chrome", "com.google.Chrome");
  // Unlike candidates(), leftovers() also gives size, last use and evidence. The profile is
  // reached through the vendor lookup: "google" and "Chrome" from the identifier lead to
  // Google/Chrome.
  const auto chromeLeftovers = AppUninstaller::leftovers(chrome, {chrome}, world.home);
  ASSERT_EQ(chromeLeftovers.size(), 2u);
  EXPECT_EQ(chromeLeftovers[0].path, world.home + "/Library/Caches/com.google.Chrome");
  EXPECT_FALSE(chromeLeftovers[0].personal());
  EXPECT_EQ(chromeLeftovers[1].path, world.home + "/Library/Application Support/Google/Chrome");
  EXPECT_EQ(chromeLeftovers[1].evidence, LeftoverEvidence(Evidence::Personal{}));
  EXPECT_GT(chromeLeftovers[1].bytes, 0);
  EXPECT_TRUE(chromeLeftovers[1].lastUsed);

  world.file("Library/Application Support/Arc/User Data/Profile");
  // No piece of the identifier spells Arc, so the name finds this folder, and it still counts as
  // personal.
  const InstalledApp arc("/Applications/Arc.app", "Arc", "company.thebrowser.Browser");
  const auto arcLeftovers = AppUninstaller::leftovers(arc, {arc}, world.home);
  ASSERT_EQ(arcLeftovers.size(), 1u);
  EXPECT_TRUE(arcLeftovers[0].personal()) << "a family entry of the personal-data list";

  world.file("Library/Application Support/Notes Pro/data");
  const auto plain =
      AppUninstaller::leftovers(InstalledApp("/Applications/Notes Pro.app", "Notes Pro"), {}, world.home);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(plain[0].proven());
}

TEST_F(LeftoversTest, MeasuringFillsEveryAppInInputOrderAndReportsEachOnce) {
  std::vector<InstalledApp> apps;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "App" + std::to_string(i);
    world.application(name + ".app", "com.example.app" + std::to_string(i));
    // "com.example.app1" is a text prefix of app10 and app11, so the single leftover expected for
    // each app also shows that their caches are not mixed up.
    world.file("Library/Caches/com.example.app" + std::to_string(i) + "/data", 5000);
    apps.push_back(*AppUninstaller::read(world.root + "/Applications/" + name + ".app"));
  }
  // The lock lets reports arrive from several threads. Their order is not relied on, so both name
  // lists are sorted before comparing; as text, App10 comes before App2 on both sides alike.
  std::mutex lock;
  std::vector<std::string> reported;
  const auto measured = AppUninstaller::measure(apps, world.home, nullptr, [&](const InstalledApp& app) {
    std::lock_guard guard(lock);
    reported.push_back(app.name);
  });
  ASSERT_EQ(measured.size(), apps.size());
  for (size_t i = 0; i < apps.size(); ++i) {
    EXPECT_EQ(measured[i].path, apps[i].path);
    EXPECT_GE(measured[i].bytes, 3000) << measured[i].name;
    ASSERT_EQ(measured[i].leftovers.size(), 1u) << measured[i].name;
    EXPECT_GE(measured[i].leftovers[0].bytes, 5000);
  }
  std::sort(reported.begin(), reported.end());
  std::vector<std::string> expected;
  for (const InstalledApp& app : apps) expected.push_back(app.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported, expected);

  std::atomic<int> calls = 0;
  // Cancelled before the start, measuring hands back the apps as they came in, without sizes or
  // leftovers, and reports none. The counter also covers the empty list below and is checked once
  // for both.
  const auto cancelled = std::make_shared<ScanCancellation>();
  cancelled->cancel();
  EXPECT_EQ(AppUninstaller::measure(apps, world.home, cancelled, [&](const InstalledApp&) { ++calls; }),
            apps);
  EXPECT_TRUE(
      AppUninstaller::measure({}, world.home, nullptr, [&](const InstalledApp&) { ++calls; }).empty());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ostrel

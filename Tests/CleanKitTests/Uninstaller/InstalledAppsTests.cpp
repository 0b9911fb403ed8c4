/*
 * Checks how installed applications are found, described and matched to a query, and which of them
 * are protected. AppWorld builds a temporary system root and home, and the uninstaller's lookups
 * resolve inside that root, so a case creates the world before it asks anything of the disk.
 * Bundles and links are laid out first, then read singly or listed together; listing also fills in
 * protection and cask. Identifier checks, globs and queries work on plain values and need no
 * files.
 */
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AppWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ostrel {
namespace {

using testing::AppWorld;

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> result;
  for (const InstalledApp& app : apps) result.push_back(app.name);
  return result;
}

TEST(InstalledApps, BundleIdentifiersHaveThreeCleanPieces) {
  // A leading, trailing or doubled dot leaves an empty piece and is refused, as are a space and
  // the two bytes of a non-ASCII letter. The last two rows pin the length limit: 4 + 251 = 255
  // characters pass, 4 + 252 = 256 do not.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"com.example.app", true},
      {"a.b.c", true},
      {"com.example.my_app-2", true},
      {"com.example", false},
      {"com..app", false},
      {"com.example.app.", false},
      {".com.example.app", false},
      {"com.ex\xC3\xA4mple.app", false},
      {"com.example.my app", false},
      {"", false},
      {"a.b." + std::string(251, 'c'), true},
      {"a.b." + std::string(252, 'c'), false},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(AppUninstaller::isBundleID(text), expected) << text;
}

TEST(InstalledApps, GlobsTreatOnlyTheStarAsSpecial) {
  struct Row {
    const char* value;
    const char* pattern;
    bool matches;
  };
  // The pattern has to cover the whole value, so "ab" does not match "abc". For "abcab" against
  // "*ab" the star must be able to grow past the first "ab", or "cab" would be left over. "a*b*b"
  // needs two b's, which "ab" lacks. Dots and question marks stand for themselves, and case
  // counts.
  const std::vector<Row> rows = {
      {"abc", "abc", true},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abcab", "*ab", true},
      {"ab", "a*b*b", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"anything", "*", true},
      {"com.1password.x", "com.1password.*", true},
      {"com.1passwordx", "com.1password.*", false},
      {"io.cloudflare.warp", "*cloudflare*warp*", true},
      {"io.warp.cloudflare", "*cloudflare*warp*", false},
      {"a.b", "a?b", false},
      {"ABC", "abc", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(AppUninstaller::matches(row.value, row.pattern), row.matches)
        << row.value << " ~ " << row.pattern;
}

TEST(InstalledApps, ProtectionComesFromLocationIdentifierAndName) {
  AppWorld world;
  const std::string macos = "part of macOS";
  const std::string ostrel = "this is Ostrel";
  const std::string guarded = "protected: password manager, VPN, input method or security software";
  const std::string apps = world.root + "/Applications/";
  struct Row {
    std::string path;
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> expected;
  };
  // Some com.apple identifiers, such as Xcode's, are let through, and "Com.apple" with a capital
  // does not count as the vendor's. "com.example.ime" is guarded but "com.example.imex" is not, so
  // a longer word does not match there. "My VPN" has a neutral identifier and "KeyChain Access+"
  // has none, which leaves the name to decide.
  const std::vector<Row> rows = {
      {world.root + "/System/Applications/Notes.app", "Notes", std::nullopt, macos},
      {apps + "Safari.app", "Safari", "com.apple.Safari", macos},
      {apps + "Xcode.app", "Xcode", "com.apple.dt.Xcode", std::nullopt},
      {apps + "Keynote.app", "Keynote", "com.apple.iWork.Keynote", std::nullopt},
      {apps + "GarageBand.app", "GarageBand", "com.apple.garageband10", std::nullopt},
      {apps + "Odd.app", "Odd", "Com.apple.Safari", std::nullopt},
      {apps + "Ostrel.app", "Ostrel", "dev.ostrel.app", ostrel},
      {apps + "Input.app", "Input", "com.example.ime", guarded},
      {apps + "Client.app", "Client", "com.example.vpnclient", guarded},
      {apps + "Tailscale.app", "Tailscale", "io.tailscale.ipn.macos", guarded},
      {apps + "Imex.app", "Imex", "com.example.imex", std::nullopt},
      {apps + "Tunnel.app", "My VPN", "com.example.tunnel", guarded},
      {apps + "Keys.app", "KeyChain Access+", std::nullopt, guarded},
      {apps + "Plain.app", "Plain", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AppUninstaller::protection(InstalledApp(row.path, row.name, row.id)), row.expected) << row.path;
  }
  // A link in the application folder leading below /System is judged where it lies; its target's
  // identifier still decides.
  AppWorld::bundle(world.root + "/System/Applications/Mail.app", "com.apple.mail");
  world.tree.link("root/Applications/Mail.app", world.root + "/System/Applications/Mail.app");
  const auto linked = AppUninstaller::read(apps + "Mail.app");
  ASSERT_TRUE(linked);
  EXPECT_EQ(AppUninstaller::protection(*linked), macos);

  // This check is stricter than protection(): it ignores case and makes no exceptions, so
  // com.apple.dt.Xcode is protected here although Xcode.app itself is not.
  EXPECT_TRUE(AppUninstaller::isProtected("Com.Apple.Safari")) << "data of the vendor's apps, in any case";
  EXPECT_TRUE(AppUninstaller::isProtected("com.apple.dt.Xcode")) << "no exception for removable apps' data";
  EXPECT_TRUE(AppUninstaller::isProtected("COM.AGILEBITS.onepassword7"));
  EXPECT_FALSE(AppUninstaller::isProtected("com.example.notes"));
}

TEST(InstalledApps, ListsBundlesOfTheApplicationFoldersOnceSortedByName) {
  AppWorld world;
  world.application("zoom.app", "us.zoom.xos");
  world.application("Arc.app", "company.thebrowser.Browser");
  AppWorld::bundle(world.home + "/Applications/arc.app", "company.thebrowser.other");
  world.application(".Hidden.app", "com.example.hidden");
  world.application("Vendor Suite/Inner.app", "com.vendor.inner");
  world.application("Vendor Suite/Deeper/Deep.app", "com.vendor.deep");
  world.application("Utilities/Console.app", "com.example.console");
  world.application("Utilities/Nested/Nested.app", "com.example.nested");
  world.tree.folder("root/Applications/Bare.app");
  world.application("Bitwarden.app", "com.bitwarden.desktop");
  AppWorld::bundle(world.tree.path("elsewhere/Linked.app"), "com.example.linked");
  world.tree.link("root/Applications/Links", world.tree.path("elsewhere"));

  // Left out are the hidden bundle, those two folders down (Deep, Nested) and the one reachable
  // only through a linked folder. Inner and Console, one folder down, are in. Arc and arc differ
  // only in case, so the search order of the folders settles which comes first.
  const std::vector<InstalledApp> apps = AppUninstaller::installed(world.home);
  EXPECT_EQ(names(apps),
            (std::vector<std::string>{"Arc", "arc", "Bare", "Bitwarden", "Console", "Inner", "zoom"}));
  const auto found = [&](const std::string& name) {
    return *std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& app) { return app.name == name; });
  };
  EXPECT_EQ(found("Arc").path, world.root + "/Applications/Arc.app") << "the root's Arc was found first";
  EXPECT_EQ(found("Console").path, world.root + "/Applications/Utilities/Console.app");
  EXPECT_FALSE(found("Bare").bundleID) << "a bundle without its list is listed by name alone";
  EXPECT_EQ(found("Bitwarden").protection,
            "protected: password manager, VPN, input method or security software");
  EXPECT_FALSE(found("zoom").protection);

  // The applications made above still exist, so an empty result shows that a given folder list
  // replaces the usual one, and that a missing folder is no error.
  EXPECT_TRUE(
      AppUninstaller::installed(world.home, std::vector<std::string>{world.tree.path("missing")}).empty());
}

TEST(InstalledApps, ReadTakesNameIdentifierAndVersionFromTheBundle) {
  AppWorld world;
  const std::string path = world.tree.path("Foo.bar.app");
  // Only the final .app is cut from the name, so the inner dot stays. The list is written by hand
  // because AppWorld::bundle writes a short version but no build version.
  std::filesystem::create_directories(path + "/Contents");
  std::ofstream(path + "/Contents/Info.plist")
      << "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>not an id</string>"
         "<key>CFBundleVersion</key><string>77</string></dict></plist>";
  const auto app = AppUninstaller::read(path);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "Foo.bar");
  EXPECT_FALSE(app->bundleID) << "a malformed identifier is dropped";
  EXPECT_EQ(app->version, "77") << "the build version stands in for a missing short version";

  const auto full =
      AppUninstaller::read(AppWorld::bundle(world.tree.path("Full.app"), "com.example.full", "3.2"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->bundleID, "com.example.full");
  EXPECT_EQ(full->version, "3.2");

  // Opening the stream truncates the old list. A list that cannot be parsed costs the identifier
  // and version but still gives an app, whereas a path that does not exist gives none.
  std::ofstream(path + "/Contents/Info.plist") << "not a property list";
  EXPECT_EQ(AppUninstaller::read(path), InstalledApp(path, "Foo.bar"));
  EXPECT_FALSE(AppUninstaller::read(world.tree.path("Missing.app")));
}

TEST(InstalledApps, CasksAreFoundByTheBundleNameInTheirDefinitions) {
  AppWorld world;
  const std::string first = world.root + "/opt/homebrew/Caskroom";
  const std::string second = world.root + "/usr/local/Caskroom";
  // A cask is named by its folder in the room, not by its definition file: bar.json yields
  // "bar-alt". Definitions may lie at different depths below .metadata and use single or double
  // quotes.
  world.tree.file("root/opt/homebrew/Caskroom/foo/.metadata/1.0/2024/Casks/foo.rb", "app 'Foo.app'\n");
  world.tree.file("root/opt/homebrew/Caskroom/notes/.metadata/1.0/notes.rb", "app 'Bar.app'\n");
  world.tree.file("root/usr/local/Caskroom/bar-alt/.metadata/1.0/Casks/bar.json", "{\"app\":[\"Bar.app\"]}");
  world.tree.file("root/usr/local/Caskroom/foo-alt/.metadata/1.0/Casks/foo.json", "{\"app\":[\"Foo.app\"]}");
  world.tree.file("root/usr/local/Caskroom/.hidden/.metadata/Casks/baz.rb", "app 'Baz.app'");

  const std::vector<std::string> rooms = AppUninstaller::caskrooms();
  EXPECT_EQ(rooms, (std::vector<std::string>{first, second}));
  // Both foo and foo-alt name Foo.app; the room listed first wins.
  EXPECT_EQ(AppUninstaller::cask(InstalledApp("/Applications/Foo.app", "Foo"), rooms), "foo");
  EXPECT_EQ(AppUninstaller::cask(InstalledApp("/Applications/Bar.app", "Bar"), rooms), "bar-alt")
      << "a definition outside a Casks folder does not count";
  // The one definition naming Baz.app belongs to a cask folder whose name starts with a dot.
  EXPECT_FALSE(AppUninstaller::cask(InstalledApp("/Applications/Baz.app", "Baz"), rooms));
  EXPECT_FALSE(AppUninstaller::cask(InstalledApp("/Applications/Fo.app", "Fo"), rooms))
      << "quotes must enclose it";

  world.application("Foo.app", "com.example.foo");
  const auto apps = AppUninstaller::installed(world.home);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].cask, "foo");
}

TEST(InstalledApps, QueriesFindAppsExactlyElseByNormalisedName) {
  const std::vector<InstalledApp> apps = {
      InstalledApp("/Applications/foo.app", "foo", "com.example.foo"),
      InstalledApp("/Applications/Visual Studio Code.app", "Visual Studio Code", "com.microsoft.VSCode"),
      InstalledApp("/Applications/Foo Tools.app", "Foo Tools"),
  };
  // Names and identifiers match whatever their case, and a name may carry its .app ending. Failing
  // that, normalised text is compared: "visual studio" becomes "visualstudio", which is part of
  // "visualstudiocode".
  const auto namesFound = [&](std::string_view query) { return names(AppUninstaller::find(query, apps)); };
  EXPECT_EQ(namesFound("Foo.app"), std::vector<std::string>{"foo"});
  EXPECT_EQ(namesFound("COM.MICROSOFT.VSCODE"), std::vector<std::string>{"Visual Studio Code"});
  EXPECT_EQ(namesFound("/Applications/Foo Tools.app"), std::vector<std::string>{"Foo Tools"});
  EXPECT_EQ(namesFound("visual studio"), std::vector<std::string>{"Visual Studio Code"});
  EXPECT_EQ(namesFound("fo"), (std::vector<std::string>{"foo", "Foo Tools"}));
  // Nothing is left of "---" after normalising, and an empty text is part of every name, so this
  // case has to be refused explicitly.
  EXPECT_TRUE(namesFound("---").empty());

  EXPECT_EQ(AppUninstaller::normalized("Visual Studio Code"), "visualstudiocode");
  // Lower-casing reaches beyond ASCII (Ä to ä). The Roman numeral is a single character that
  // counts as neither letter nor digit here, so it is dropped with the hyphen, dot and spaces.
  EXPECT_EQ(AppUninstaller::normalized("Ärger-Ⅻ 2.0 微信"), "ärger20微信")
      << "letters and digits of any script";
}

}  // namespace
}  // namespace ostrel

/*
 * Exercises the search for data that removed apps left below ~/Library, and the move of chosen
 * groups to the trash. Each test builds a small home in an AppWorld, gives its entries an age, and
 * runs AppUninstaller over it with a metadata lookup passed in as a function. The first tests
 * cover the parts: which identifier an entry name carries, which identifiers count as known, then
 * grouping, limits, order and cancellation. The later ones take groups from a search, change the
 * disk or the answers, and check that removal judges each group anew rather than trusting the
 * earlier result.
 */
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "../CountdownToken.h"
#include "../Scanners/FakeTool.h"
#include "AgentCore/Files/FileContents.h"
#include "AppWorld.h"
#include "Platform/Process/ChildProcess.h"
#include "Support/BuildPaths.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::AppWorld;
using testing::FakeTools;
using testing::RunningProgram;

// In seconds, the unit in which ages are passed to `data` and `world.age`.
constexpr double orphanDay = 86'400;
// Compared word for word with the reason that removal gives when a whole group is refused, so a
// change to that wording has to be made here too.
const std::string leftBehind = "no longer looks left behind: an app uses it again, or it changed";

// Answers "not known" for every identifier, so that a test using it depends on the disk and the
// known set alone. An answer without a failure matters: a lookup that fails holds the group back
// instead.
SpotlightTest knowsNothing() {
  return [](const std::string&) { return SpotlightAnswer::answered(false); };
}

// Keeps the order of the groups, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> orphanIds(const std::vector<OrphanData>& groups) {
  std::vector<std::string> result;
  for (const OrphanData& group : groups) result.push_back(group.bundleID);
  return result;
}

class OrphansTest : public ::testing::Test {
 protected:
  // A file (or, with a final "/", a folder) of leftover data below ~/Library; the entry of the
  // Library folder that holds it, and everything in that entry, last changed `age` seconds ago.
  std::string data(const std::string& relative, double age, size_t bytes = 100) const {
    const std::string path = relative.ends_with("/") ? world.folder("Library/" + relative)
                                                     : world.file("Library/" + relative, bytes);
    // For "Caches/com.gone.app/blob" the slashes are at 6 and 19, so "Caches/com.gone.app" is
    // aged. For "Caches/com.recent.app" there is no second slash; `entry` is npos and substr takes
    // the whole text. Ageing has to come after the file is written, because adding a file to a
    // folder renews the folder's own date.
    const size_t root = relative.find('/');
    const size_t entry = relative.find('/', root + 1);
    world.age(world.home + "/Library/" + relative.substr(0, entry), age);
    // The final "/" is cut off so that the path can be compared with those in the results, which
    // carry none.
    return relative.ends_with("/") ? path.substr(0, path.size() - 1) : path;
  }

  // The default minimum of 0 lets files of 100 bytes count; tests of the size limit pass their
  // own.
  OrphanSearch search(const std::set<std::string>& known = {}, std::int64_t minimum = 0,
                      const SpotlightTest& spotlight = knowsNothing()) const {
    return AppUninstaller::orphans(world.home, known, world.now, spotlight, minimum);
  }

  // GoogleTest builds a new fixture object for each test, so files and ages set in one test are
  // not seen by the next.
  AppWorld world;
};

TEST_F(OrphansTest, EntryNamesGiveTheIdentifierTheyCarry) {
  struct Row {
    const char* name;
    const char* root;
    std::optional<std::string> id;
  };
  // The root decides which ending is accepted: ".savedState" is cut off in Saved Application State
  // but gives no identifier in LaunchAgents. The case of the name is kept, two parts such as
  // "com.foo" are too few, and a leading dot rules a name out.
  const std::vector<Row> rows = {
      {"com.foo.app.plist", "Preferences", "com.foo.app"},
      {"com.foo.app", "Caches", "com.foo.app"},
      {"Com.Foo.App", "Containers", "Com.Foo.App"},
      {"com.foo.app.savedState", "Saved Application State", "com.foo.app"},
      {"com.foo.app.binarycookies", "HTTPStorages", "com.foo.app"},
      {"com.foo.app.plist", "LaunchAgents", "com.foo.app"},
      {"com.foo.app.lockfile", "Preferences", std::nullopt},
      {"com.foo.app.savedState", "LaunchAgents", std::nullopt},
      {"go-build", "Caches", std::nullopt},
      {"pip", "Caches", std::nullopt},
      {"com.foo", "Caches", std::nullopt},
      {".com.foo.app", "Caches", std::nullopt},
      {"com.apple.Safari", "Caches", std::nullopt},
      {"com.bitwarden.desktop", "Application Support", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(AppUninstaller::orphanID(row.name, row.root), row.id) << row.name;
}

TEST_F(OrphansTest, KnownIdentifiersComeFromAppsTheirInnerBundlesAndRunningPrograms) {
  const std::string foo = world.application("Foo.app", "com.vendor.Foo");
  AppWorld::bundle(foo + "/Contents/Library/LoginItems/Foo Login.app", "com.vendor.foo.login");
  AppWorld::bundle(foo + "/Contents/XPCServices/Fetch.xpc", "com.vendor.foo.fetch");
  AppWorld::bundle(foo + "/Contents/Helpers/Bar.app", "com.vendor.Bar");
  // A bundle inside the inner Bar.app: its identifier is missing from the set expected below,
  // while Bar.app's own is there. The expected identifiers are in lower case although the bundles
  // were written with capitals.
  AppWorld::bundle(foo + "/Contents/Helpers/Bar.app/Contents/PlugIns/Deep.appex", "com.vendor.deep");
  const std::vector<InstalledApp> installed = AppUninstaller::installed(world.home);
  EXPECT_EQ(AppUninstaller::knownBundleIDs(installed, ProcessTable{}),
            (std::set<std::string>{"com.vendor.foo", "com.vendor.foo.login", "com.vendor.foo.fetch",
                                   "com.vendor.bar"}));

  // Lies in Downloads and is not in the list of installed apps passed below, so its identifier can
  // come from the running process alone.
  const std::string other = AppWorld::bundle(world.tree.path("Downloads/Tool.app"), "org.example.Tool");
  const auto process = [](std::string name, std::optional<std::string> executable) {
    AgentProcess entry;
    entry.name = std::move(name);
    entry.executable = std::move(executable);
    return entry;
  };
  ProcessTable processes;
  processes.entries = {process("Bar", foo + "/Contents/Helpers/Bar.app/Contents/MacOS/Bar"),
                       process("Tool", other + "/Contents/MacOS/Tool"), process("kworker", std::nullopt)};
  // With no installed apps given, the executable paths are the one source. Bar's path runs through
  // both Foo.app and Bar.app, and the inner bundle is the one that counts. The process without an
  // executable adds nothing.
  EXPECT_EQ(AppUninstaller::knownBundleIDs({}, processes),
            (std::set<std::string>{"com.vendor.bar", "org.example.tool"}));
}

TEST_F(OrphansTest, DataIsGroupedByIdentifierAndOfferedOnlyWhenNothingUsesIt) {
  data("Preferences/com.gone.app.plist", 60 * orphanDay);
  data("Caches/com.gone.app/", 60 * orphanDay);
  data("Caches/com.gone.app/blob", 60 * orphanDay, 5000);
  data("Saved Application State/com.gone.app.savedState/", 60 * orphanDay);
  data("Preferences/com.gone.app.lockfile", 60 * orphanDay);
  data("LaunchAgents/com.gone.app.savedState", 60 * orphanDay);
  // With com.used.app known, this entry and the next two are claimed: a further part after a dot,
  // a suffix after a hyphen, and the same name in other case. com.used.application merely begins
  // with the same letters and stays an orphan; com.used has too few parts to be an identifier.
  data("Caches/com.used.app.agent/", 60 * orphanDay);
  data("Caches/com.used.app-beta/", 60 * orphanDay);
  data("Caches/COM.USED.APP/", 60 * orphanDay);
  data("Caches/com.used.application/", 60 * orphanDay);
  data("Caches/com.used/", 60 * orphanDay);

  const OrphanSearch found = search({"com.used.app"});
  // com.gone.app comes first because its 5000-byte blob makes it the larger group; the checks on
  // `groups[0]` rely on that.
  EXPECT_EQ(orphanIds(found.groups), (std::vector<std::string>{"com.gone.app", "com.used.application"}));
  const OrphanData& gone = found.groups[0];
  std::vector<std::string> paths;
  for (const AppLeftover& item : gone.items) paths.push_back(FS::tilde(item.path, world.home));
  // The lockfile and the savedState entry in LaunchAgents are absent, since their names give no
  // identifier in those folders.
  EXPECT_EQ(paths, (std::vector<std::string>{"~/Library/Caches/com.gone.app",
                                             "~/Library/Preferences/com.gone.app.plist",
                                             "~/Library/Saved Application State/com.gone.app.savedState"}));
  EXPECT_GT(gone.items[0].bytes, 5000);
  EXPECT_TRUE(gone.items[0].proven());
  ASSERT_TRUE(gone.lastUsed());
  EXPECT_NEAR(secondsSince1970(world.now) - secondsSince1970(*gone.lastUsed()), 60 * orphanDay, 1);
  EXPECT_TRUE(found.unchecked.empty());
  EXPECT_FALSE(found.spotlightFailure);

  EXPECT_EQ(orphanIds(search({"com.used"}).groups), std::vector<std::string>{"com.gone.app"})
      << "an installed com.used claims its whole family";
}

TEST_F(OrphansTest, RecentSmallOrKnownGroupsAreHeldBack) {
  // Exactly 1 MiB, so that the two searches with a minimum below meet the limit from both sides:
  // 1'048'576 still offers the group, 1'048'577 does not.
  world.allocate("Library/Caches/com.month.app", 1'048'576);
  world.age(world.home + "/Library/Caches/com.month.app", 30 * orphanDay);
  data("Caches/com.recent.app", 29 * orphanDay);
  data("Caches/com.spotlit.app", 90 * orphanDay);
  EXPECT_EQ(orphanIds(search().groups), (std::vector<std::string>{"com.month.app", "com.spotlit.app"}))
      << "29 days is too recent, 30 days is old enough";
  EXPECT_EQ(orphanIds(search({}, 1'048'576).groups), std::vector<std::string>{"com.month.app"});
  EXPECT_TRUE(search({}, 1'048'577).groups.empty());

  // Records each question in order. com.recent.app must not appear, as its age has already ruled
  // it out before the lookup is reached.
  std::vector<std::string> asked;
  const OrphanSearch spotlit = search({}, 0, [&](const std::string& id) {
    asked.push_back(id);
    return SpotlightAnswer::answered(id == "com.spotlit.app");
  });
  EXPECT_EQ(orphanIds(spotlit.groups), std::vector<std::string>{"com.month.app"});
  EXPECT_EQ(asked, (std::vector<std::string>{"com.month.app", "com.spotlit.app"}))
      << "asked last, only about groups that passed everything else";
}

TEST_F(OrphansTest, LargestFirstEqualSizesInIdentifierOrder) {
  // com.b.app is written before com.a.app, so the expected order of the two equal sizes cannot
  // come from the order of creation.
  data("Caches/com.b.app", 90 * orphanDay, 100);
  data("Caches/com.a.app", 90 * orphanDay, 100);
  data("Caches/com.c.app/", 90 * orphanDay);
  data("Caches/com.c.app/big", 90 * orphanDay, 50'000);
  EXPECT_EQ(orphanIds(search().groups), (std::vector<std::string>{"com.c.app", "com.a.app", "com.b.app"}));
}

TEST_F(OrphansTest, AGroupWhoseMeasurementWasCutShortIsNotOffered) {
  data("Caches/com.a.app/", 90 * orphanDay);
  data("Caches/com.a.app/file", 90 * orphanDay, 5000);
  data("Caches/com.b.app", 90 * orphanDay);
  // The first poll (before the first group) passes; the measurement's first poll stops it.
  const auto found = AppUninstaller::orphans(world.home, {}, world.now, knowsNothing(), 0,
                                             std::make_shared<testing::CountdownToken>(1));
  // com.b.app is missing too, although its measurement was not the one interrupted: once stopped,
  // the search does not go on to further groups.
  EXPECT_TRUE(found.groups.empty());
  // The same data with ample polls gives both groups, which shows that the empty result above came
  // from the token and not from the files.
  const auto whole = AppUninstaller::orphans(world.home, {}, world.now, knowsNothing(), 0,
                                             std::make_shared<testing::CountdownToken>(1000));
  EXPECT_EQ(orphanIds(whole.groups), (std::vector<std::string>{"com.a.app", "com.b.app"}));
  const auto stopped = std::make_shared<ScanCancellation>();
  stopped->cancel();
  EXPECT_TRUE(AppUninstaller::orphans(world.home, {}, world.now, knowsNothing(), 0, stopped).groups.empty());
}

TEST_F(OrphansTest, TheMetadataSearchAnswersOrSaysWhyItCouldNot) {
  const FakeTools tools;
  const std::string calls = tools.record("calls", "");
  // The script logs its arguments, then answers by identifier: a path for a known app, an error
  // text with status 3 for a broken index, and silence with status 0 for the rest, which the
  // lookup reads as "not known".
  tools.add("mdfind", "printf '%s\\n' \"$*\" >> '" + calls +
                          "'\n"
                          "case \"$1\" in\n"
                          "  *com.known.app*) echo /Applications/Known.app ;;\n"
                          "  *com.broken.app*) echo 'index unavailable' >&2; exit 3 ;;\n"
                          "esac");
  EXPECT_EQ(AppUninstaller::spotlightLookup("com.unknown.app").known, false);
  EXPECT_FALSE(AppUninstaller::spotlightLookup("com.unknown.app").failure);
  EXPECT_TRUE(AppUninstaller::spotlightFinds("com.known.app"));
  EXPECT_FALSE(AppUninstaller::spotlightLookup("com.known.app").failure);
  const SpotlightAnswer broken = AppUninstaller::spotlightLookup("com.broken.app");
  // A failed lookup counts as known, so an app that could not be ruled out keeps its data.
  // `failure` is what tells this from a real match.
  EXPECT_TRUE(broken.known);
  EXPECT_EQ(broken.failure, "Installed apps could not be searched: index unavailable");
  EXPECT_TRUE(AppUninstaller::spotlightFinds("not an id' || true"));
  // Five lines for five calls with a valid identifier: an answer is not remembered between calls,
  // and the malformed text left no line.
  EXPECT_EQ(FileContents::read(calls, FileContents::configLimit).text,
            "kMDItemCFBundleIdentifier == 'com.unknown.app'\nkMDItemCFBundleIdentifier == 'com.unknown.app'\n"
            "kMDItemCFBundleIdentifier == 'com.known.app'\nkMDItemCFBundleIdentifier == 'com.known.app'\n"
            "kMDItemCFBundleIdentifier == 'com.broken.app'\n")
      << "a text that is no identifier is never sent";
}

TEST_F(OrphansTest, WithoutTheMetadataSearchNothingIsOfferedAndTheSearchSaysSo) {
  data("Caches/com.gone.app", 90 * orphanDay);
  data("Caches/com.also.gone", 90 * orphanDay);
  const testing::ScopedVariable missing("OSTREL_MDFIND", world.tree.path("no-such-mdfind"));
  const SpotlightAnswer answer = AppUninstaller::spotlightLookup("com.gone.app");
  EXPECT_TRUE(answer.known);
  ASSERT_TRUE(answer.failure);
  EXPECT_TRUE(answer.failure->starts_with("Installed apps could not be searched: ")) << *answer.failure;

  const OrphanSearch found = search({}, 0, AppUninstaller::spotlightLookup);
  EXPECT_TRUE(found.groups.empty());
  // Groups held back for want of an answer are listed by identifier instead of vanishing, here in
  // alphabetical order although com.gone.app was written first.
  EXPECT_EQ(found.unchecked, (std::vector<std::string>{"com.also.gone", "com.gone.app"}));
  EXPECT_EQ(found.spotlightFailure, answer.failure);
}

// The stand-in is run here without the lookup's 5 s, which a sanitizer build of it cannot promise
// on a loaded machine; how the lookup reads an answer is tested above with a script.
TEST_F(OrphansTest, TheStandInSearchesTheApplicationFoldersOfThisSystem) {
  const std::string known = world.application("Vendor/Known.app", "com.known.app");
  const std::string portable = world.home + "/Downloads/Portable.app";
  AppWorld::bundle(portable, "com.portable.app");
  // The child process inherits both variables, which point its search at the folders of this test
  // instead of the real system.
  const testing::ScopedVariable root("OSTREL_SYSTEM_ROOT", world.root);
  const testing::ScopedVariable home("OSTREL_HOME", world.home);
  const auto search = [](const std::string& id) {
    // The single quotes are part of the query, in the same form as the lookup sends it.
    const auto result = ChildProcess::run({OSTREL_MDFIND_TOOL, "kMDItemCFBundleIdentifier == '" + id + "'"});
    EXPECT_EQ(result.status, 0) << result.errorOutput;
    return result.output;
  };
  EXPECT_EQ(search("com.known.app"), known + "\n");
  EXPECT_EQ(search("com.portable.app"), portable + "\n");
  // No match is empty output with status 0, so it can be told from a failed search by the status
  // that the lambda checks.
  EXPECT_EQ(search("com.gone.app"), "");
}

// Starts each test with two groups found by a real search. `chosen` is a snapshot: tests change
// the disk after it was taken, so that removal has to notice the difference.
class RemoveOrphansTest : public OrphansTest {
 protected:
  RemoveOrphansTest() {
    prefs = data("Preferences/com.gone.app.plist", 90 * orphanDay);
    caches = data("Caches/com.gone.app/", 90 * orphanDay);
    data("Caches/com.gone.app/blob", 90 * orphanDay, 4000);
    other = data("Caches/com.other.app", 90 * orphanDay);
    // Has to follow the calls to `data`, since the search sees what is on disk at this moment.
    chosen = search().groups;
  }

  // `id` has to be one that `chosen` holds, which after the constructor means com.gone.app or
  // com.other.app.
  const OrphanData& group(const std::string& id) const {
    return *std::find_if(chosen.begin(), chosen.end(), [&](const OrphanData& g) { return g.bundleID == id; });
  }

  std::vector<CleanResult> remove(const std::vector<OrphanData>& groups,
                                  const SpotlightTest& spotlight = knowsNothing()) const {
    return AppUninstaller::removeOrphans(groups, world.home, std::vector<InstalledApp>{}, nothingRuns,
                                         spotlight);
  }

  std::string prefs;
  std::string caches;
  std::string other;
  std::vector<OrphanData> chosen;
  // A function rather than a finished table, so that the processes can be read when the removal
  // runs; one test passes `currentProcesses` in its place.
  const AppUninstaller::ProcessProvider nothingRuns = [] { return ProcessTable{}; };
};

TEST_F(RemoveOrphansTest, OnlyTheChosenGroupsMoveAndOnlyTheyAreAskedAbout) {
  std::vector<std::string> asked;
  const auto results = remove({group("com.gone.app")}, [&](const std::string& id) {
    asked.push_back(id);
    return SpotlightAnswer::answered(false);
  });
  EXPECT_EQ(asked, std::vector<std::string>{"com.gone.app"});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, "leftovers:com.gone.app");
  EXPECT_EQ(results[0].removed, (std::vector<std::string>{caches, prefs}))
      << "the preference file may go although its folder is sealed";
  EXPECT_TRUE(results[0].failed.empty());
  EXPECT_EQ(results[0].bytes, group("com.gone.app").bytes());
  EXPECT_TRUE(results[0].trashed);
  EXPECT_TRUE(FS::exists(other));
  EXPECT_EQ(world.logged(), (std::vector<std::string>{"trash leftovers:com.gone.app " + caches,
                                                      "trash leftovers:com.gone.app " + prefs}));
}

TEST_F(RemoveOrphansTest, AGroupThatNoLongerQualifiesMovesNothing) {
  // The app came back since the search.
  std::vector<InstalledApp> installed = {
      InstalledApp(world.root + "/Applications/Gone.app", "Gone", "com.gone.app")};
  auto results = AppUninstaller::removeOrphans({group("com.gone.app"), group("com.other.app")}, world.home,
                                               installed, nothingRuns, knowsNothing());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].removed.empty());
  // The key is the identifier and not a path, because the group was refused as a whole. The second
  // group still moves, so one refusal does not stop the others.
  EXPECT_EQ(results[0].failed, (std::map<std::string, std::string>{{"com.gone.app", leftBehind}}));
  EXPECT_EQ(results[1].removed, std::vector<std::string>{other});
  EXPECT_TRUE(FS::exists(prefs));

  // The metadata search cannot be asked: the group fails with that reason, not as "changed".
  const auto unasked = remove({group("com.gone.app")}, [](const std::string&) {
    return SpotlightAnswer::unanswered("Spotlight could not be asked: timed out");
  });
  EXPECT_EQ(
      unasked[0].failed,
      (std::map<std::string, std::string>{{"com.gone.app", "Spotlight could not be asked: timed out"}}));

  // Used again since the search.
  world.age(prefs, orphanDay);
  EXPECT_EQ(remove({group("com.gone.app")})[0].failed,
            (std::map<std::string, std::string>{{"com.gone.app", leftBehind}}));
  EXPECT_TRUE(FS::exists(caches));
}

TEST_F(RemoveOrphansTest, PathsGoneMeanwhileAreSkippedAndRunningOnesKept) {
  std::filesystem::remove(prefs);
  auto results = remove({group("com.gone.app")});
  EXPECT_EQ(results[0].removed, std::vector<std::string>{caches});
  EXPECT_TRUE(results[0].failed.empty()) << "the deleted preference file is not reported";

  std::filesystem::remove(other);
  EXPECT_EQ(remove({group("com.other.app")})[0].failed,
            (std::map<std::string, std::string>{{"com.other.app", leftBehind}}))
      << "with every path gone the group itself is gone";

  const std::string support = data("Application Support/com.daemon.app/", 90 * orphanDay);
  const RunningProgram daemon(support + "/bin/daemon");
  // Placing the program changed the folder after `data` had aged it; without ageing it again the
  // search would find it too recent.
  world.age(support, 90 * orphanDay);
  const auto found = search().groups;
  ASSERT_EQ(orphanIds(found), std::vector<std::string>{"com.daemon.app"});
  // Reads the real process table, where the daemon started above appears; with `nothingRuns` its
  // folder would look unused.
  const auto running = AppUninstaller::removeOrphans(found, world.home, std::vector<InstalledApp>{},
                                                     AppUninstaller::currentProcesses, knowsNothing());
  EXPECT_TRUE(running[0].removed.empty());
  // Keyed by path this time: the group still qualifies, and it is the one location in use that is
  // kept.
  EXPECT_EQ(running[0].failed,
            (std::map<std::string, std::string>{{support, "a running executable uses this location"}}));
}

}  // namespace
}  // namespace ostrel

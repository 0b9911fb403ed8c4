/*
 * Runs the uninstaller against small application trees on disk and checks what it takes, leaves
 * and refuses. Single paths, receipts and running processes are checked first, then whole
 * uninstalls. In those an app on disk becomes a measured record, the record becomes a plan, and
 * the plan is carried out and compared with the Trash, the log and the caches it should
 * invalidate. Files have to exist before the record is measured, because that is when its
 * leftovers are found. Carrying out a plan judges protection and running programs again, so
 * several tests alter the plan or the processes between the two steps.
 */
#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "CleanKit/Uninstaller/UninstallRefusal.h"

#include "AppWorld.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ostrel {
namespace {

using testing::AppWorld;
using testing::leftoverPaths;
using testing::RunningProgram;

// The same text is expected from the path check, from a plan's verdict and from a failed removal,
// so a change of wording has to reach all three.
const std::string guarded = "protected: password manager, VPN, input method or security software";

// The location decides for bundles, while a preference file also needs an identifier of the app
// that matches its name. Each row gives the path, the identifiers the app claims and the refusal,
// with no value when the path may go.
TEST(UninstallRefusal, AllowsBundlesInTheApplicationFoldersAndTheAppsOwnPreferences) {
  AppWorld world;
  const Guard guard(world.home);
  const std::string apps = world.root + "/Applications";
  const std::string prefs = world.home + "/Library/Preferences";
  world.file("Library/Preferences/com.foo.app.plist");
  world.file("Library/Preferences/ByHost/com.foo.app.ABCD.plist");
  // This folder and the link below carry names that fit com.foo.app, so their refusal shows that a
  // fitting name is not enough: what lies at the path counts too.
  world.folder("Library/Preferences/com.foo.app.folder.plist");
  world.tree.link("home/Library/Preferences/com.foo.app.link.plist", world.home + "/elsewhere");
  world.application("Bitwarden.app", "com.bitwarden.desktop");
  const std::vector<std::string> foo = {"com.foo.app"};
  struct Row {
    std::string path;
    std::vector<std::string> ids;
    std::optional<std::string> refusal;
  };
  // Names match without regard to case, and the identifier must end at a separator:
  // COM.FOO.APP-beta fits com.foo.app because "-" follows it, but com.foo.apple does not because
  // "l" does. The same plist that passes with com.foo.app is refused with no identifier or with a
  // malformed one. A bundle may sit in Applications or its Utilities folder, but not inside
  // another bundle.
  const std::vector<Row> rows = {
      {apps + "/X.app", {}, std::nullopt},
      {world.home + "/Applications/X.app", {}, std::nullopt},
      {apps + "/Utilities/X.app", {}, std::nullopt},
      {apps + "/Y.app/Contents/Helpers/X.app", {}, "outside your home folder"},
      {"/Volumes/Disk/X.app", {}, "outside your home folder"},
      {world.root + "/System/Applications/X.app", {}, "part of macOS"},
      {"Applications/X.app", {}, "relative path"},
      {apps + "/../X.app", {}, "relative path"},
      {prefs + "/com.foo.app.plist", foo, std::nullopt},
      {prefs + "/ByHost/com.foo.app.ABCD.plist", foo, std::nullopt},
      {prefs + "/COM.FOO.APP-beta.plist", foo, std::nullopt},
      {prefs + "/com.foo.app.folder.plist", foo, "inside protected location ~/Library/Preferences"},
      {prefs + "/com.foo.app.link.plist", foo, "inside protected location ~/Library/Preferences"},
      {prefs + "/com.foo.apple.plist", foo, "inside protected location ~/Library/Preferences"},
      {prefs + "/com.foo.app.plist", {}, "inside protected location ~/Library/Preferences"},
      {prefs + "/com.foo.app.plist", {"not an id"}, "inside protected location ~/Library/Preferences"},
      {world.home + "/Library/Caches/com.foo.app", foo, std::nullopt},
      // A bundle let through by its location must still be no protected application.
      {apps + "/Bitwarden.app", {}, guarded},
  };
  for (const Row& row : rows) EXPECT_EQ(uninstallRefusal(guard, row.path, row.ids), row.refusal) << row.path;
}

// A receipt is found by its file name alone, by the same family rule as preferences.
TEST(UninstallPlan, ReceiptsBelongToTheIdentifierAndItsFamily) {
  AppWorld world;
  // Three of the five belong: the exact identifier, one extended by ".pkg" and one in capitals
  // extended by "-x". The fourth only shares leading letters, and the fifth has the right
  // identifier but is no plist.
  for (const char* name : {"com.foo.app.plist", "com.foo.app.pkg.plist", "COM.FOO.APP-x.plist",
                           "com.foo.apple.plist", "com.foo.app.txt"}) {
    world.tree.file(std::string("root/var/db/receipts/") + name);
  }
  const std::string dir = world.root + "/var/db/receipts";
  // Results lose their ".plist" ending and keep the case they have on disk. Capitals sort before
  // small letters, which puts COM.FOO.APP-x first.
  EXPECT_EQ(AppUninstaller::receipts("com.foo.app", dir),
            (std::vector<std::string>{"COM.FOO.APP-x", "com.foo.app", "com.foo.app.pkg"}));
  // An app without an identifier has no receipts, and a missing receipts folder gives an empty
  // list instead of an error.
  EXPECT_TRUE(AppUninstaller::receipts(std::nullopt, dir).empty());
  EXPECT_TRUE(AppUninstaller::receipts("com.foo.app", world.root + "/missing").empty());
}

TEST(UninstallPlan, ARunningProgramIsFoundInsideThePathsItRunsFrom) {
  AppWorld world;
  const std::string bundle = world.application("Runner.app", "com.example.runner");
  // The program must be running before the table is taken on the next line, since the table is a
  // snapshot.
  const RunningProgram runner(bundle + "/Contents/MacOS/Runner");
  const ProcessTable table = AppUninstaller::currentProcesses();

  // The first path has no running program, so a match here shows that the search goes on to the
  // later paths.
  const auto running = AppUninstaller::runningProcess({world.root + "/Other.app", bundle}, table);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->pid, runner.pid());
  const std::string linked = world.tree.link("linked-applications", world.root + "/Applications");
  const auto throughLink = AppUninstaller::runningProcess({linked + "/Runner.app"}, table);
  ASSERT_TRUE(throughLink) << "the path's folders are taken with their links resolved";
  EXPECT_EQ(throughLink->pid, runner.pid());
  // "Applications/Run" is the beginning of "Applications/Runner.app" as text but not a folder
  // above the program, so paths must be compared by whole components.
  EXPECT_FALSE(AppUninstaller::runningProcess({world.root + "/Applications/Run"}, table));
  // The program still runs here, yet an empty table finds nothing: the answer comes from the table
  // passed in, not from a fresh look at the system.
  EXPECT_FALSE(AppUninstaller::runningProcess({bundle}, ProcessTable{}));
}

// Gives each test its own world and counts how often a removal invalidates the space overview, so
// a test can tell a real removal from a refused one.
class UninstallTest : public ::testing::Test {
 protected:
  UninstallTest() {
    RemovalHooks hooks;
    hooks.invalidateSpaceOverview = [this](const std::string& home, Date) {
      // Calls for another home are ignored, so the count speaks for this world alone.
      if (home == world.home) ++overviewInvalidations;
    };
    RemovalHooks::install(hooks);
  }

  // The app at `path` as the apps page holds it: listed and measured with every installed app.
  InstalledApp measured(const std::string& path) const {
    // Call this after the app and its files are in place: the record holds what is on disk now,
    // and `path` must be that of an app the listing finds.
    const auto apps = AppUninstaller::measure(AppUninstaller::installed(world.home), world.home);
    return *std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& app) { return app.path == path; });
  }

  // The scan-report cache that every removal invalidates.
  std::string reportCache() const { return world.file(".cache/ostrel/clean-report.json", 10); }

  AppWorld world;
  std::atomic<int> overviewInvalidations = 0;
  // A plan takes one fixed table, but an uninstall asks a provider while it runs, so it can see
  // programs started since. This one keeps the machine's real processes out of the result.
  const AppUninstaller::ProcessProvider nothingRuns = [] { return ProcessTable{}; };
};

TEST_F(UninstallTest, APlanMovesTheBundleAndItsOwnLeftoversButNothingSharedWithAnotherApp) {
  const std::string foo = world.application("Vendor Suite/Foo.app", "com.vendor.foo");
  world.application("Vendor Suite/Bar.app", "com.vendor.bar");
  // This identifier extends com.vendor.foo, so by name alone its data would pass for Foo's. Being
  // installed, it claims that data for itself.
  world.application("Foo Agent.app", "com.vendor.foo.agent");
  const std::string cache = world.file("Library/Caches/com.vendor.foo/data", 4000);
  const std::string prefs = world.file("Library/Preferences/com.vendor.foo.plist", 200);
  // No installed app is called com.vendor.foo.helper, so this container falls to Foo, while the
  // next one belongs to the installed agent.
  const std::string container = world.folder("Library/Containers/com.vendor.foo.helper");
  const std::string claimed = world.folder("Library/Containers/com.vendor.foo.agent");
  const std::string sharedGroup = world.folder("Library/Group Containers/ABCDE12345.com.vendor.foo");
  const std::string report = reportCache();

  const InstalledApp app = measured(foo);
  // The cache is listed as the folder named after the identifier, not as the file inside it. The
  // agent's container and the group container are absent.
  EXPECT_EQ(leftoverPaths(app.leftovers),
            (std::vector<std::string>{world.home + "/Library/Caches/com.vendor.foo", prefs, container}));
  const std::vector<InstalledApp> installed = AppUninstaller::installed(world.home);
  const UninstallPlan plan = AppUninstaller::plan(app, installed, world.home, ProcessTable{}, false);
  EXPECT_FALSE(plan.blocked) << *plan.blocked;
  // The bundle and its three leftovers.
  ASSERT_EQ(plan.paths.size(), 4u);
  EXPECT_EQ(plan.paths.front(), foo);
  EXPECT_EQ(plan.bytes, app.totalBytes());
  EXPECT_FALSE(plan.kept);

  const CleanResult result = AppUninstaller::uninstall(plan, world.home, nothingRuns);
  EXPECT_EQ(result.id, "app:com.vendor.foo");
  EXPECT_EQ(result.removed, plan.paths);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(result.bytes, plan.bytes);
  EXPECT_TRUE(result.trashed);
  EXPECT_FALSE(result.spaceObservation);
  // Moves follow the plan's order with the bundle first. That order matters, because leftovers
  // stay when the bundle cannot be moved.
  EXPECT_EQ(world.trash.moved(), plan.paths);
  EXPECT_FALSE(FS::exists(cache));
  for (const std::string& kept : {claimed, sharedGroup, world.root + "/Applications/Vendor Suite/Bar.app"})
    EXPECT_TRUE(FS::exists(kept)) << kept;

  EXPECT_FALSE(FS::exists(report)) << "the scan-report cache is invalidated";
  EXPECT_EQ(overviewInvalidations, 1);
  // One log line is expected for each moved path, in the order of the moves.
  std::vector<std::string> expectedLog;
  for (const std::string& path : plan.paths) expectedLog.push_back("trash app:com.vendor.foo " + path);
  EXPECT_EQ(world.logged(), expectedLog);
}

// A plan trusts sizes and leftovers already in the record and works them out only when they are
// absent.
TEST_F(UninstallTest, PlansReuseWhatTheRecordHoldsAndKeepPersonalDataUnlessAsked) {
  const std::string chrome = world.application("Google Chrome.app", "com.google.Chrome");
  world.file("Library/Application Support/Google/Chrome/Default/History", 100);
  world.tree.file("root/var/db/receipts/com.google.Chrome.plist");

  // The size is made up and the leftover was never created, so these values can reach the plan
  // only from the record. Its total is 12345 + 7 = 12352.
  InstalledApp recorded(chrome, "Google Chrome", "com.google.Chrome");
  recorded.bytes = 12345;
  recorded.leftovers = {{world.home + "/Library/Caches/never-searched", 7, std::nullopt}};
  const UninstallPlan reused = AppUninstaller::plan(recorded, {}, world.home, ProcessTable{}, false);
  EXPECT_EQ(reused.app.bytes, 12345);
  EXPECT_EQ(reused.app.leftovers, recorded.leftovers);
  EXPECT_EQ(reused.bytes, 12352);
  // Receipts are not part of the record, so they are looked up even when the rest is reused.
  EXPECT_EQ(reused.receipts, std::vector<std::string>{"com.google.Chrome"});

  // With neither size nor leftovers recorded, the plan has to measure the bundle and search for
  // its data.
  const InstalledApp bare(chrome, "Google Chrome", "com.google.Chrome");
  const UninstallPlan keeping = AppUninstaller::plan(bare, {}, world.home, ProcessTable{}, false);
  EXPECT_GT(keeping.app.bytes, 0) << "an unmeasured bundle is measured";
  // The browser profile is found but counts as personal data: it is listed under `kept`, and
  // neither the paths nor the byte total include it.
  ASSERT_EQ(keeping.app.leftovers.size(), 1u);
  EXPECT_EQ(keeping.paths, std::vector<std::string>{chrome});
  EXPECT_EQ(keeping.bytes, keeping.app.bytes);
  ASSERT_TRUE(keeping.kept);
  EXPECT_EQ(*keeping.kept, keeping.app.leftovers);

  // The last argument asks for personal data too, so the profile joins the bundle in the paths and
  // nothing is left to report as kept.
  const UninstallPlan all = AppUninstaller::plan(bare, {}, world.home, ProcessTable{}, true);
  EXPECT_FALSE(all.kept);
  EXPECT_EQ(all.paths.size(), 2u);

  // Without a bundle identifier there are no receipts to match, and the result's id falls back to
  // the app's name.
  const std::string plain = world.application("Plain Tool.app");
  const UninstallPlan anonymous =
      AppUninstaller::plan(InstalledApp(plain, "Plain Tool"), {}, world.home, ProcessTable{}, false);
  EXPECT_TRUE(anonymous.receipts.empty());
  EXPECT_EQ(AppUninstaller::uninstall(anonymous, world.home, nothingRuns).id, "app:Plain Tool");
}

TEST_F(UninstallTest, AProtectedAppIsRefusedEvenByAPlanThatForgotItsVerdict) {
  const std::string vault = world.application("Vault.app", "com.bitwarden.desktop");
  const std::string data = world.folder("Library/Application Support/Vault");
  const std::string report = reportCache();
  const UninstallPlan plan = AppUninstaller::plan(measured(vault), {}, world.home, ProcessTable{}, false);
  EXPECT_EQ(plan.blocked, guarded);

  // The plan comes back without its verdict: the uninstaller works it out again.
  UninstallPlan forgetful = plan;
  // The verdict is held twice, on the app record and on the plan, so both copies are cleared.
  forgetful.app.protection.reset();
  forgetful.blocked.reset();
  // Even a record that no longer says what the bundle is: the bundle on disk is asked.
  UninstallPlan disguised = forgetful;
  // With the identifier gone and a harmless name, only the bundle on disk can still tell that the
  // app is protected.
  disguised.app.bundleID.reset();
  disguised.app.name = "Notes";
  for (const UninstallPlan& attempt : {plan, forgetful, disguised}) {
    const CleanResult result = AppUninstaller::uninstall(attempt, world.home, nothingRuns);
    EXPECT_TRUE(result.removed.empty());
    // Refusing the whole plan gives a single failure, on the bundle's path.
    EXPECT_EQ(result.failed, (std::map<std::string, std::string>{{vault, guarded}}));
  }
  EXPECT_TRUE(world.trash.moved().empty());
  EXPECT_TRUE(FS::exists(data));
  EXPECT_TRUE(FS::exists(report)) << "nothing removed, nothing invalidated";
  EXPECT_EQ(overviewInvalidations, 0);
  // One line for each of the three attempts.
  EXPECT_EQ(world.logged().size(), 3u);
  EXPECT_EQ(world.logged().front(), "failed app:com.bitwarden.desktop " + vault + ": " + guarded);

  // A protected bundle slipped into another app's plan stays; the rest goes.
  const std::string foo = world.application("Foo.app", "com.vendor.foo");
  UninstallPlan smuggling = AppUninstaller::plan(measured(foo), {}, world.home, ProcessTable{}, false);
  // The plan's own app is Foo, so the check of the whole plan passes and the added path has to be
  // caught by itself.
  smuggling.paths.push_back(vault);
  const CleanResult result = AppUninstaller::uninstall(smuggling, world.home, nothingRuns);
  EXPECT_EQ(result.removed, std::vector<std::string>{foo});
  EXPECT_EQ(result.failed, (std::map<std::string, std::string>{{vault, guarded}}));
  EXPECT_TRUE(FS::exists(vault));
}

TEST_F(UninstallTest, ARunningAppOrProgramKeepsItsFilesInPlace) {
  const std::string runner = world.application("Runner.app", "com.example.runner");
  const std::string cache = world.folder("Library/Caches/com.example.runner");
  const RunningProgram program(runner + "/Contents/MacOS/Runner");
  // With no table given, the plan looks at the processes running now, which is why the program is
  // started first.
  const UninstallPlan plan = AppUninstaller::plan(measured(runner), {}, world.home, std::nullopt, false);
  EXPECT_EQ(plan.blocked, "Runner is running; quit it first");
  const CleanResult refused = AppUninstaller::uninstall(plan, world.home);
  EXPECT_TRUE(refused.removed.empty());
  EXPECT_EQ(refused.failed,
            (std::map<std::string, std::string>{{runner, "Runner is running; quit it first"}}));
  EXPECT_EQ(world.logged(), std::vector<std::string>{"failed app:com.example.runner " + runner +
                                                     ": Runner is running; quit it first"});

  // A program running from a leftover blocks the plan under its own name.
  const std::string tool = world.application("Tool.app", "com.example.tool");
  const std::string support = world.folder("Library/Application Support/com.example.tool");
  // This program runs from the app's support folder, outside its bundle, so the message names the
  // executable and not Tool.
  const RunningProgram helper(support + "/bin/tool-agent");
  const UninstallPlan toolPlan = AppUninstaller::plan(measured(tool), {}, world.home, std::nullopt, false);
  EXPECT_EQ(toolPlan.blocked, "tool-agent is running; quit it first");

  // Started between the whole-plan check and the move: the path itself is refused.
  int calls = 0;
  // The first call reports nothing running, so the whole-plan check passes even though `toolPlan`
  // still carries its old verdict. The second call shows the helper.
  const AppUninstaller::ProcessProvider startsLater = [&] {
    return ++calls == 1 ? ProcessTable{} : AppUninstaller::currentProcesses();
  };
  const CleanResult late = AppUninstaller::uninstall(toolPlan, world.home, startsLater);
  // One look for the plan as a whole and one more before the moves; the two paths do not each
  // cause their own.
  EXPECT_EQ(calls, 2);
  // The bundle has no running program inside it and goes; only the support folder, where the
  // helper runs, is refused.
  EXPECT_EQ(late.removed, std::vector<std::string>{tool});
  EXPECT_EQ(late.failed,
            (std::map<std::string, std::string>{{support, "a running executable uses this location"}}));
  EXPECT_TRUE(FS::exists(support));
  // The cache of the app refused at the start is still there.
  EXPECT_TRUE(FS::exists(cache));
}

TEST_F(UninstallTest, VanishedPathsAreSkippedAndTrashFailuresReported) {
  const std::string foo = world.application("Foo.app", "com.vendor.foo");
  const std::string gone = world.folder("Library/Caches/com.vendor.foo");
  const std::string logs = world.folder("Library/Logs/com.vendor.foo");
  const UninstallPlan plan = AppUninstaller::plan(measured(foo), {}, world.home, ProcessTable{}, false);
  ASSERT_EQ(plan.paths.size(), 3u);
  // Removed after planning, so the plan still names a path that no longer exists.
  std::filesystem::remove_all(gone);

  // The bundle is tried first and fails with this message. The logs folder then gets a different
  // reason, as it is held back because of the bundle.
  world.trash.failure = "Operation not permitted";
  const CleanResult failed = AppUninstaller::uninstall(plan, world.home, nothingRuns);
  EXPECT_TRUE(failed.removed.empty());
  EXPECT_EQ(failed.failed,
            (std::map<std::string, std::string>{{foo, "Operation not permitted"},
                                                {logs, "kept with the app, whose own files could not be moved"}}))
      << "the vanished cache is neither removed nor failed; what the app keeps outside stays with it";
  EXPECT_EQ(failed.bytes, 0);

  // The same plan is carried out again: a failed attempt does not use it up, and the paths still
  // on disk can go now.
  world.trash.failure.reset();
  const CleanResult done = AppUninstaller::uninstall(plan, world.home, nothingRuns);
  EXPECT_EQ(done.removed, (std::vector<std::string>{foo, logs}));
  EXPECT_TRUE(done.failed.empty());
  // Looks a path up among the leftovers and otherwise takes it for the bundle, so it suits only
  // paths that are in the plan.
  const auto size = [&](const std::string& path) {
    for (const AppLeftover& leftover : plan.app.leftovers) {
      if (leftover.path == path) return leftover.bytes;
    }
    return plan.app.bytes;
  };
  EXPECT_EQ(done.bytes, size(foo) + size(logs)) << "only what moved counts";
}

}  // namespace
}  // namespace ostrel

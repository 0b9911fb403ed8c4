/*
 * Checks what the installed scanner hooks let through at two points: when a cached report is
 * loaded back, and when Cleaner is about to remove a path or run a command. The cache tests save a
 * report and try to load it; the removal tests hand Cleaner an item and read its result, where
 * `removed` lists what was done and `failed` maps a path or command to the reason it was refused.
 * The hooks are shared state, so they are installed before a test and reset after it.
 */
#include "CleanKit/Scanners/ScannerHooks.h"

#include "AgentCore/Files/Guard.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "CleanKit/Scanners/Projects.h"
#include "CleanKit/Scanners/ToolCleanup.h"
#include "FakeTool.h"
#include "Git.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::ScanHome;

class ScannerHooksTest : public ::testing::Test {
 protected:
  ScannerHooksTest() { ScannerHooks::install(); }
  // Without the reset the hooks would stay in force for whatever test runs next in this process.
  ~ScannerHooksTest() override { RemovalHooks::reset(); }

  // Started at the fixture's clock, so a load five seconds later finds the report well within the
  // 3600 seconds allowed.
  ScanReport report(std::vector<CleanItem> items) const {
    ScanReport value;
    value.items = std::move(items);
    value.started = fixture.now;
    value.duration = 1;
    return value;
  }

  CleanItem item(const std::string& id) const {
    CleanItem value;
    value.id = id;
    value.bytes = 10;
    return value;
  }

  ScanHome fixture;
  // An empty table, so a browser or tool that happens to run on the test machine cannot hold up a
  // removal.
  const ProcessTable nothingRuns{};
};

TEST_F(ScannerHooksTest, CachedReportsLoadWithTheScannersOwnCommandsAndNothingElse) {
  CleanItem simulator = item("simulator-device/ABC");
  simulator.commands = std::vector<std::vector<std::string>>{{"xcrun", "simctl", "erase", "ABC"}};
  CleanItem pnpm = item("pnpm-store-prune");
  // The tool is named by its full path below the home; the same arguments with a pnpm in /tmp are
  // refused further down.
  pnpm.commands =
      std::vector<std::vector<std::string>>{{fixture.home + "/.local/bin/pnpm", "store", "prune"}};
  CleanItem worktree = item("worktree/code-app/fix");
  worktree.paths = {fixture.home + "/code/app/.worktrees/fix"};
  // Built by the function under Projects that writes such lines, so the test follows any change in
  // their form.
  worktree.afterClean = std::vector<std::string>{
      Projects::worktreeRemoval(fixture.home + "/code/app", fixture.home + "/code/app/.worktrees/fix")};
  // The caller's own check accepts any report and the age is fine, so a failed load comes from
  // judging the commands.
  const auto load = [&] {
    return ScanReportCache::load(fixture.home, 3600, fixture.now + std::chrono::seconds(5),
                                 [](const ScanReport&) { return true; });
  };
  ScanReportCache::save(report({simulator, pnpm, worktree}), fixture.home);
  ASSERT_TRUE(load());
  EXPECT_EQ(load()->items.size(), 3u);

  // Three ways to differ from a known command: another subcommand of the same tool, the right
  // arguments for a program elsewhere, and a known command wrapped in a shell.
  for (const auto& planted : std::vector<std::vector<std::string>>{{"xcrun", "simctl", "delete", "--all"},
                                                                   {"/tmp/pnpm", "store", "prune"},
                                                                   {"sh", "-c", "xcrun simctl erase ABC"}}) {
    ScanReportCache::invalidate(fixture.home);
    CleanItem bad = item("planted");
    bad.commands = std::vector<std::vector<std::string>>{planted};
    // The valid simulator item goes along to show that one bad item discards the whole report, not
    // just itself.
    ScanReportCache::save(report({simulator, bad}), fixture.home);
    EXPECT_FALSE(load()) << planted.front();
  }
  ScanReportCache::invalidate(fixture.home);
  // A line of an earlier version, which pruned the whole repository's list, is no longer one.
  for (const std::string& planted :
       {"git -C '" + fixture.home + "/code/app' worktree remove '" + fixture.home + "/code/app/.worktrees/fix'; reboot",
        "git -C '" + fixture.home + "/code/app' worktree prune"}) {
    ScanReportCache::invalidate(fixture.home);
    // Only the line to run afterwards changes; the item's paths stay as they were in the report
    // that loaded. The first variant is a removal with a second command attached.
    worktree.afterClean = std::vector<std::string>{planted};
    ScanReportCache::save(report({worktree}), fixture.home);
    EXPECT_FALSE(load()) << planted;
  }
}

TEST_F(ScannerHooksTest, RemovalWaitsForARulesProgramsAndRemovesOnlyOldBrowserVersions) {
  EXPECT_EQ(RemovalHooks::current().ruleApps("cursor-caches"),
            (std::vector<std::string>{"Cursor", "cursor"}));
  // An id without programs of its own gives an empty list, so there is nothing to wait for.
  EXPECT_EQ(RemovalHooks::current().ruleApps("project/x"), std::vector<std::string>{});

  const std::string apps = fixture.root + "/Applications";
  // Index 3 has to be Chromium, because the files below are laid out in Chromium.app; reordering
  // the browser list breaks this test.
  const std::string versions = ToolCleanup::versionsDir(ToolCleanup::browsers[3], apps);
  fixture.tree.file(
      "root/Applications/Chromium.app/Contents/Frameworks/Chromium Framework.framework/Versions/1.0/lib");
  std::filesystem::create_directories(versions + "/2.0");
  // Current points at 2.0, which marks that version as the one in use.
  std::filesystem::create_directory_symlink("2.0", versions + "/Current");
  CleanItem old = item("browser-old-version/Chromium");
  old.category = CleanCategory::browsers;
  old.safety = Safety::review;
  // Both versions are listed, but each path is judged by itself: 1.0 goes while 2.0 is refused and
  // stays on disk.
  old.paths = {versions + "/1.0", versions + "/2.0"};
  const CleanResult result =
      Cleaner::clean(old, RemovalMode::permanent, Guard(fixture.home), std::nullopt, nothingRuns);
  EXPECT_EQ(result.removed, std::vector<std::string>{versions + "/1.0"});
  EXPECT_EQ(result.failed.at(versions + "/2.0"), "not an old browser version");
  EXPECT_TRUE(FS::exists(versions + "/2.0"));
}

// The item is marked safe and both folders are listed as output, yet the tracked one is refused
// and the other still removed.
TEST_F(ScannerHooksTest, ProjectOutputThatGitTracksIsNeverRemoved) {
  const std::string app = fixture.folder("code/app");
  fixture.file("code/app/dist/index.js");
  fixture.file("code/app/node_modules/x/index.js");
  testing::git(app, {"init", "-q"});
  // Only dist is added, so node_modules stays untracked in the same repository.
  testing::git(app, {"add", "dist"});
  testing::git(app, {"commit", "-q", "-m", "x"});
  CleanItem output = item("project/code-app");
  output.category = CleanCategory::projects;
  output.safety = Safety::safe;
  output.group = app;
  output.paths = {app + "/dist", app + "/node_modules"};
  const CleanResult result =
      Cleaner::clean(output, RemovalMode::permanent, Guard(fixture.home), std::nullopt, nothingRuns);
  EXPECT_EQ(result.removed, std::vector<std::string>{app + "/node_modules"});
  // One reason covers both cases: a status that cannot be read is treated like tracked output, so
  // doubt keeps the folder.
  EXPECT_EQ(result.failed.at(app + "/dist"), "Git tracks this output, or its status could not be verified");
}

TEST_F(ScannerHooksTest, SimulatorCommandsAreJudgedAgainstTheToolsStateJustBeforeTheyRun) {
  testing::FakeTools tools;
  const std::string devices = tools.record(
      "devices.json",
      R"({"devices":{"r":[{"udid":"OFF","name":"a","state":"Shutdown"},{"udid":"ON","name":"b","state":"Booted"}]}})");
  const std::string ran = tools.record("ran", "");
  tools.add("xcrun", "case \"$*\" in\n  'simctl list devices -j') cat '" + devices +
                         "' ;;\n  *) echo \"$*\" >> '" + ran + "' ;;\nesac");
  CleanItem erase = item("simulator-device/ON");
  erase.category = CleanCategory::xcode;
  erase.commands = std::vector<std::vector<std::string>>{{"xcrun", "simctl", "erase", "ON"}};
  CleanResult result =
      Cleaner::clean(erase, RemovalMode::permanent, Guard(fixture.home), std::nullopt, nothingRuns);
  // ON is listed as Booted, so its erase is refused. For a command, the key in `failed` is its
  // words joined by spaces.
  EXPECT_EQ(result.failed.at("xcrun simctl erase ON"), "a simulator is running or its state is unknown");
  // The item's id still names ON; the verdict follows the device in the command, and OFF is shut
  // down.
  erase.commands = std::vector<std::vector<std::string>>{{"xcrun", "simctl", "erase", "OFF"}};
  result = Cleaner::clean(erase, RemovalMode::permanent, Guard(fixture.home), std::nullopt, nothingRuns);
  EXPECT_EQ(result.removed, std::vector<std::string>{"ran: xcrun simctl erase OFF"});
  std::ifstream in(ran);
  // A single line proves that the refused erase did not reach the tool.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "simctl erase OFF\n");
}

}  // namespace
}  // namespace ostrel

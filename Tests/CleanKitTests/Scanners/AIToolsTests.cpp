/*
 * Checks what AITools offers for removal among old Claude Code releases, plugin checkouts, scratch
 * folders and interrupted Codex runtime downloads. Each fixture builds a fake home, sets the ages
 * of its folders, and lets a test add what protects an entry: a launcher link, a running process,
 * an installed list or a live session. The scanners get these facts through the ScanContext, so a
 * test changes the context before it calls the scanner.
 */
#include "CleanKit/Scanners/AITools.h"

#include "Platform/Text/NumericOrder.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace ostrel {
namespace {

using testing::ScanHome;

// Three releases and a stray .DS_Store, which must not count as a release: the title in the first
// test says 2 old versions, not 3.
class ToolReleases : public ::testing::Test {
 protected:
  ToolReleases() {
    // The names are out of order on purpose. Compared as text, 2.0.10 would sort before 2.0.8 and
    // 2.0.9 would look newest; compared by number, 2.0.10 is the newest.
    for (const char* version : {"2.0.9", "2.0.10", "2.0.8"}) {
      fixture.file(std::string(".local/share/claude/versions/") + version, 40'000);
    }
    fixture.file(".local/share/claude/versions/.DS_Store", 10);
  }
  // The pointer returned points into the caller's vector, so that vector must outlive it. This is
  // why the tests store the scan result in a local before calling this.
  const CleanItem* claude(const std::vector<CleanItem>& items) {
    for (const CleanItem& item : items) {
      if (item.id == "claude-cli-versions") return &item;
    }
    return nullptr;
  }
  ScanHome fixture;
};

TEST_F(ToolReleases, TheNewestStaysAndTheOthersAreOfferedInVersionOrder) {
  const auto items = AITools::versions(fixture.context());
  const CleanItem* item = claude(items);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "Claude Code old versions · 2");
  EXPECT_EQ(item->detail, "2.0.8, 2.0.9");
  EXPECT_EQ(item->note, "keeping 2.0.10 (active, running or newest)");
  EXPECT_EQ(item->paths.size(), 2u);
  EXPECT_FALSE(item->lastUsed);
  EXPECT_EQ(item->safety, Safety::safe);
}

TEST_F(ToolReleases, ARelativeLauncherLinkKeepsTheActiveRelease) {
  fixture.folder(".local/bin");
  // The link target is relative to the folder that holds the link: from .local/bin, "../share"
  // leads to .local/share. Resolved against any other folder it would miss 2.0.8, and the active
  // release would be offered.
  std::filesystem::create_symlink("../share/claude/versions/2.0.8", fixture.home + "/.local/bin/claude");
  const auto items = AITools::versions(fixture.context());
  const CleanItem* item = claude(items);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->detail, "2.0.9");
  EXPECT_EQ(item->note, "keeping 2.0.10, 2.0.8 (active, running or newest)");
}

TEST_F(ToolReleases, ARunningReleaseStaysButNotOneWhoseNameMerelyBeginsTheSame) {
  fixture.folder(".local/share/claude/versions/2.0.1");
  fixture.file(".local/share/claude/versions/2.0.1/bin", 40'000);
  ScanContext ctx = fixture.context();
  AgentProcess process;
  process.pid = 321;
  process.name = "claude";
  // 2.0.1 is the beginning of the text 2.0.10, so a match that ignored the path separator would
  // keep 2.0.1 as well. It has to be offered.
  process.executable = fixture.home + "/.local/share/claude/versions/2.0.10/bin/claude";
  ctx.processes.entries.push_back(process);
  // This time the release path itself is the executable, with nothing below it. 2.0.9 is not the
  // newest, so only this process keeps it.
  process.executable = fixture.home + "/.local/share/claude/versions/2.0.9";
  ctx.processes.entries.push_back(process);
  const auto items = AITools::versions(ctx);
  const CleanItem* item = claude(items);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->detail, "2.0.1, 2.0.8");

  std::filesystem::remove_all(fixture.home + "/.local/share/claude/versions");
  fixture.file(".local/share/claude/versions/2.0.9", 10);
  EXPECT_FALSE(claude(AITools::versions(fixture.context())))
      << "a single release";  // only compared with null
}

// A plugin cache with two versions of one plugin, one version of another, and a leftover temp_git
// folder. The installed list is absent until a test calls install().
class PluginCache : public ::testing::Test {
 protected:
  PluginCache() {
    cache = fixture.folder(".claude/plugins/cache");
    for (const char* version : {"1.0.0", "1.1.0"})
      fixture.file(std::string(".claude/plugins/cache/market/fmt/") + version + "/x", 3000);
    fixture.file(".claude/plugins/cache/market/gone/0.1.0/x", 3000);
    fixture.file(".claude/plugins/cache/temp_git_123/x", 3000);
    // Three hours is old enough to be offered; a test below sets one checkout to one hour and it
    // drops out.
    fixture.age(cache, 3 * 3600.0);
  }
  // Names only fmt 1.1.0. That leaves fmt 1.0.0 and the temp_git folder to offer, while "gone",
  // which has no entry in the list at all, is expected to stay out of the result.
  void install() {
    std::ofstream(fixture.file(".claude/plugins/installed_plugins.json"))
        << R"({"version":2,"plugins":{"fmt@market":[{"scope":"user","installPath":")" << cache
        << R"(/market/fmt/1.1.0","version":"1.1.0"}]}})";
  }
  ScanHome fixture;
  std::string cache;
};

TEST_F(PluginCache, CheckoutsTheInstalledListNoLongerNamesAreOffered) {
  EXPECT_TRUE(AITools::claudePlugins(fixture.context()).empty()) << "without the installed list nothing goes";
  install();
  const auto items = AITools::claudePlugins(fixture.context());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "Claude Code plugins: old versions · 2");
  EXPECT_EQ(items[0].paths, (std::vector<std::string>{cache + "/temp_git_123", cache + "/market/fmt/1.0.0"}));

  fixture.age(cache + "/market/fmt/1.0.0", 3600.0);
  EXPECT_EQ(AITools::claudePlugins(fixture.context())[0].paths,
            std::vector<std::string>{cache + "/temp_git_123"});
}

TEST_F(PluginCache, TheCheckoutARunningSessionLoadedIsKept) {
  install();
  fixture.age(cache + "/market/fmt/1.0.0", 10 * ScanHome::day);
  fixture.age(cache + "/market/fmt/1.1.0", 3 * ScanHome::day);
  ScanContext ctx = fixture.context();
  // The session began 5 days ago, when 1.0.0 (10 days old) was there and 1.1.0 (3 days old) was
  // not. It may still be using 1.0.0, so that checkout stays although the list no longer names it.
  ctx.liveClaudeStarts = {ctx.now - std::chrono::seconds(5 * 86'400)};
  const auto items = AITools::claudePlugins(ctx);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].paths, std::vector<std::string>{cache + "/temp_git_123"});
}

class Scratch : public ::testing::Test {
 protected:
  Scratch() : root(fixture.root + "/tmp/claude-" + std::to_string(::getuid())) {
    for (const char* session : {"old-session", "new-session", "live-session"}) {
      fixture.tree.file(
          "root/tmp/claude-" + std::to_string(::getuid()) + "/-home-u-app/" + session + "/out.txt",
          std::string(3000, 's'));
    }
    // The order matters: the whole root is set to 25 hours first, then one session is made recent
    // again.
    fixture.age(root, 25 * 3600.0);
    fixture.age(root + "/-home-u-app/new-session", 3600.0);
  }
  ScanHome fixture;
  std::string root;
};

TEST_F(Scratch, FinishedSessionsIdleForADayAreOffered) {
  fixture.tree.folder("root/tmp/claude-" + std::to_string(::getuid()) + "/-home-u-app/empty-session/sub");
  fixture.age(root + "/-home-u-app/empty-session", 25 * 3600.0);  // no file in it: nothing to offer
  ScanContext ctx = fixture.context();
  // live-session is as old as old-session, so only its entry in this list keeps it from being
  // offered.
  ctx.liveClaudeSessions = {"live-session"};
  const auto items = AITools::claudeScratch(ctx);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].paths, std::vector<std::string>{root + "/-home-u-app/old-session"});
  EXPECT_EQ(items[0].title, "Claude Code scratchpads · 1 session");
  EXPECT_EQ(items[0].detail, root);
}

TEST_F(Scratch, AScratchRootThatIsNotTheUsersOwnIsLeftAlone) {
  const std::string real = fixture.tree.folder("elsewhere");
  std::filesystem::rename(root, real + "/claude");
  std::filesystem::create_directory_symlink(real + "/claude", root);
  EXPECT_TRUE(AITools::claudeScratch(fixture.context()).empty()) << "a link is not the root";
  std::filesystem::remove(root);
  // The real folder goes back to its place, so that the next check differs from the normal case in
  // its owner alone.
  std::filesystem::rename(real + "/claude", root);
  if (::getuid() != 0) GTEST_SKIP() << "handing the folder to another user needs root";
  ASSERT_EQ(::lchown(root.c_str(), 65534, 65534), 0);
  EXPECT_TRUE(AITools::claudeScratch(fixture.context()).empty()) << "someone else made the folder first";
}

TEST(AITools, InterruptedCodexRuntimeDownloadsAreOfferedAfterTwoQuietHours) {
  ScanHome fixture;
  // node-22 is as old as the two that are offered but carries neither a tmp prefix nor an
  // .incomplete suffix, so it counts as a finished runtime and stays.
  for (const char* name : {"tmpA1", "node-22.incomplete", "node-22", "tmpFresh"}) {
    fixture.file(std::string(".cache/codex-runtimes/") + name, 3000);
    fixture.age(fixture.home + "/.cache/codex-runtimes/" + name, 3 * 3600.0);
  }
  fixture.age(fixture.home + "/.cache/codex-runtimes/tmpFresh", 3600.0);
  const auto items = AITools::codexRuntimes(fixture.context());
  ASSERT_EQ(items.size(), 1u);
  std::vector<std::string> paths = items[0].paths;
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{fixture.home + "/.cache/codex-runtimes/node-22.incomplete",
                                             fixture.home + "/.cache/codex-runtimes/tmpA1"}));
  EXPECT_EQ(items[0].detail, "~/.cache/codex-runtimes");
}

}  // namespace
}  // namespace ostrel

/*
 * Checks how uses of project folders are gathered, merged and looked up. The collectors for Claude
 * Code, Codex and the editors read files below a home and fill the ProjectSignals they are given,
 * which lastUse and roots then query. gitActivity and isRepoRoot work apart from that record, on
 * the repository's own files. Tests that need a disk lay out a ScanHome and set file ages after
 * writing, since the ages decide which use counts.
 */
#include "CleanKit/Scanners/ProjectSignals.h"

#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Scanners/ScanContext.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::ScanHome;

// Counts days from a fixed instant, so dates compare exactly and no clock is involved: day(1) is
// 1,760,086,400 seconds. The LL suffix makes the product 64 bits wide.
Date day(int n) {
  return IsoDate::fromSeconds(1'760'000'000 + n * 86'400LL);
}

// Five calls leave two entries, because "/w/shop/" and "/w/shop" share one key. The later day(1)
// call does not bring the older date back.
TEST(ProjectSignals, RecordKeepsTheNewestUsePerFolderWhateverItsFinalSlash) {
  ProjectSignals signals;
  signals.record("/w/shop/", day(1), "Claude Code");
  signals.record("/w/shop", day(2), "Codex");
  signals.record("/w/shop", day(1), "Claude Code");
  // Same date as the Codex use already held: on a tie the first one recorded stays, which the
  // expected source below relies on.
  signals.record("/w/shop", day(2), "Cursor");
  // Here the final slash is the whole path; stripping it would leave an empty key.
  signals.record("/", day(3), "Codex");
  ASSERT_EQ(signals.uses.size(), 2u);
  EXPECT_EQ(signals.uses.at("/w/shop"), (ProjectSignals::Use{day(2), "Codex"}));
  EXPECT_TRUE(signals.uses.contains("/"));
}

TEST(ProjectSignals, UsesInsideAProjectDateItAndUsesAboveOnlyFromItsRepositoryRoot) {
  ScanHome fixture;
  fixture.folder("repo/.git");
  fixture.folder("repo/apps/web");
  fixture.folder("repo/apps/lib/.git");
  ProjectSignals signals;
  signals.record(fixture.home + "/repo", day(5), "Codex");
  signals.record(fixture.home + "/repo/apps/web/src", day(3), "Claude Code");
  // "web-old" begins with the text "web" but is a sibling. Its day(9) would win the first lookup
  // if paths were compared without a separator.
  signals.record(fixture.home + "/repo/apps/web-old", day(9), "Cursor");
  // Two uses count here: day(5) at the repository root above and day(3) in "src" below. The later
  // one supplies both date and source.
  EXPECT_EQ(signals.lastUse(fixture.home + "/repo/apps/web"), (ProjectSignals::Use{day(5), "Codex"}));
  EXPECT_FALSE(signals.lastUse(fixture.home + "/repo/apps/lib")) << "a nested repository is its own project";
  EXPECT_FALSE(signals.lastUse(fixture.home + "/other"));
  EXPECT_EQ(signals.lastUse(fixture.home + "/repo/apps/web-old")->source, "Cursor");
}

TEST(ProjectSignals, RootsAreRealFoldersOfTheHomeOutsideLibrary) {
  ScanHome fixture;
  fixture.folder("b");
  fixture.folder("a/x");
  fixture.folder("Library/Application Support/x");
  // Paths given to fixture.tree start one level above the home, hence "home/link", while
  // fixture.folder and fixture.file start inside it.
  fixture.tree.link("home/link", fixture.home + "/b");
  ProjectSignals signals;
  // Of seven recorded paths only two may come back. The home itself, a folder in Library, a link,
  // a path that does not exist and one outside the home are each dropped.
  for (const std::string& path : {fixture.home, fixture.home + "/b", fixture.home + "/a/x",
                                  fixture.home + "/Library/Application Support/x", fixture.home + "/link",
                                  fixture.home + "/gone", std::string("/opt/elsewhere")}) {
    signals.record(path, day(1), "Codex");
  }
  // The result is in path order, although "b" was recorded before "a/x".
  EXPECT_EQ(signals.roots(fixture.home),
            (std::vector<std::string>{fixture.home + "/a/x", fixture.home + "/b"}));
}

TEST(ProjectSignals, ClaudeCodeDatesTheFolderOfItsNewestSessionOnly) {
  ScanHome fixture;
  const std::string folder = ".claude/projects/-home-u-shop/";
  std::ofstream(fixture.file(folder + "old.jsonl")) << R"({"cwd":"/home/u/old-place"})"
                                                    << "\n";
  std::ofstream(fixture.file(folder + "new.jsonl")) << R"({"type":"user","cwd":"/home/u/sh\u006fp"})"
                                                    << "\n";
  // Ages are set after both files are written, since writing renews them. With 9 and 2 days the
  // newer session decides, and old-place must not be recorded at all.
  fixture.age(fixture.home + "/" + folder + "old.jsonl", 9 * ScanHome::day);
  fixture.age(fixture.home + "/" + folder + "new.jsonl", 2 * ScanHome::day);
  ProjectSignals signals;
  ProjectSignals::claude(fixture.home, signals);
  ASSERT_EQ(signals.uses.size(), 1u);
  EXPECT_EQ(signals.uses.begin()->first, "/home/u/shop");
  EXPECT_EQ(signals.uses.begin()->second.source, "Claude Code");
}

// Holds two Codex sessions and a text file beside them, with a reader that logs what it is asked
// for. The tests can thus tell a folder read from a session from one served by the cache on disk.
class CodexHeaders : public ::testing::Test {
 protected:
  CodexHeaders() {
    const std::string sessions = ".codex/sessions/2026/03/01/";
    std::ofstream(fixture.file(sessions + "rollout-a.jsonl")) << "first\n";
    std::ofstream(fixture.file(sessions + "rollout-b.jsonl")) << "second\n";
    // Not a session: it must never show up in `reads`.
    fixture.file(sessions + "notes.txt");
  }

  // Reads "cwd" only for rollout-a, counting the reads.
  void collect(ProjectSignals& signals) {
    // The reader passed in replaces parsing, so the sessions' contents do not matter. Its
    // "/w/app/" ends in a slash, which record strips from the key; nullopt means the session names
    // no folder.
    ProjectSignals::codex(fixture.home, signals, [&](const std::string& path) -> std::optional<std::string> {
      reads.push_back(path.substr(path.rfind('/') + 1));
      if (path.ends_with("rollout-a.jsonl")) return "/w/app/";
      return std::nullopt;
    });
  }

  ScanHome fixture;
  // File names in the order they were read, adding up over calls of collect until a test clears
  // them.
  std::vector<std::string> reads;
};

TEST_F(CodexHeaders, AnUnchangedSessionWithAFolderIsReadOnceThenServedFromTheCache) {
  ProjectSignals first;
  collect(first);
  // Sorted because the order in which sessions are visited is not what is tested.
  std::sort(reads.begin(), reads.end());
  EXPECT_EQ(reads, (std::vector<std::string>{"rollout-a.jsonl", "rollout-b.jsonl"}));
  EXPECT_EQ(first.uses.at("/w/app").source, "Codex");

  reads.clear();
  // Starts empty, so "/w/app" can only have come from the cache: rollout-a is not read this time.
  ProjectSignals second;
  collect(second);
  EXPECT_EQ(reads, std::vector<std::string>{"rollout-b.jsonl"}) << "a session without a folder is read again";
  EXPECT_EQ(second.uses.at("/w/app").date, first.uses.at("/w/app").date);

  const auto cache = nlohmann::json::parse(std::ifstream(ProjectSignals::headerCacheURL(fixture.home)));
  EXPECT_EQ(cache["version"], 1);
  // Cache keys are relative to the sessions folder, and the folder is stored as the reader gave
  // it, slash included.
  EXPECT_EQ(cache["headers"]["2026/03/01/rollout-a.jsonl"]["cwd"], "/w/app/");
  EXPECT_FALSE(cache["headers"]["2026/03/01/rollout-b.jsonl"].contains("cwd"));
}

TEST_F(CodexHeaders, ACacheOfAnotherVersionIsReplacedAndACancelledWalkLeavesItAlone) {
  const std::string url = ProjectSignals::headerCacheURL(fixture.home);
  fixture.tree.file("home/.cache/ostrel/codex-project-headers.json", R"({"version":2,"headers":{}})");
  ProjectSignals signals;
  collect(signals);
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(url))["version"], 1);

  // Text that is no JSON, so that any rewriting of the cache would show.
  fixture.tree.file("home/.cache/ostrel/codex-project-headers.json", "kept as it is");
  auto token = std::make_shared<ScanCancellation>();
  token->cancel();
  // codex receives no token as an argument; the binding is what lets the walk see the
  // cancellation, and it lasts until the end of the test.
  const ScanCancellation::Binding binding(token);
  collect(signals);
  std::ifstream in(url);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept as it is");
}

TEST(ProjectSignals, EditorsGiveLocalWorkspacesTheLaterOfTheirTwoTimes) {
  ScanHome fixture;
  const std::string storage = "Library/Application Support/Cursor/User/workspaceStorage/";
  std::ofstream(fixture.file(storage + "a1/workspace.json")) << R"({"folder":"file:///w/my%20shop"})";
  fixture.file(storage + "a1/state.vscdb");
  // A folder on a remote host is no path on this machine, so this workspace must leave no entry.
  std::ofstream(fixture.file(storage + "b2/workspace.json"))
      << R"({"folder":"vscode-remote://ssh-remote+box/w/x"})";
  fixture.age(fixture.home + "/" + storage + "a1/workspace.json", 5 * ScanHome::day);
  // workspace.json is 5 days old and state.vscdb 1 day, so the use is dated 1 day ago.
  fixture.age(fixture.home + "/" + storage + "a1/state.vscdb", 1 * ScanHome::day);
  ProjectSignals signals;
  ProjectSignals::editors(fixture.home, signals);
  ASSERT_EQ(signals.uses.size(), 1u);
  const auto& [folder, use] = *signals.uses.begin();
  EXPECT_EQ(folder, "/w/my shop");
  EXPECT_EQ(use.source, "Cursor");
  EXPECT_NEAR(secondsSince1970(use.date), secondsSince1970(fixture.now) - ScanHome::day, 1.5);
}

TEST(ProjectSignals, GitActivityIsTheTimeOfTheLastHeadLogEntry) {
  ScanHome fixture;
  EXPECT_FALSE(ProjectSignals::gitActivity(fixture.home + "/none"));
  // The empty line at the end must be passed over to reach the last entry. Its seconds are taken
  // as they are, without applying "+0100".
  std::ofstream(fixture.file("r/.git/logs/HEAD"))
      << "0000 1111 A U <a@b> 1700000000 +0100\tcommit (initial): x\n"
      << "1111 2222 A U <a@b> 1760000000 +0100\tcommit: y\n\n";
  EXPECT_EQ(ProjectSignals::gitActivity(fixture.home + "/r"), IsoDate::fromSeconds(1'760'000'000));
  // A line without the fields of a log entry gives no time.
  std::ofstream(fixture.file("s/.git/logs/HEAD")) << "single\n";
  EXPECT_FALSE(ProjectSignals::gitActivity(fixture.home + "/s"));
}

// Only the log's last 4 KiB are read, whatever its size: the line cut at their start is left out,
// however it was cut (in a log of commit subjects in Chinese, inside a character). A last line
// that does not start within them, and a log that is no regular file, give no time and are said.
TEST(ProjectSignals, AHeadLogIsReadFromItsEndAndWhatItCannotDateIsSaid) {
  ScanHome fixture;
  ScanContext ctx = fixture.context();
  std::vector<std::string> said;
  ctx.unreadFile = [&](const std::string& sentence) { said.push_back(sentence); };
  std::string subject;
  // Adds six bytes per round, 12,000 in all, so the first log line is far longer than the 4,096
  // bytes read and the cut falls inside its subject.
  for (int n = 0; n < 2000; ++n) subject += "\u63d0\u4ea4";  // 提交, three bytes each
  // Each of three alignments puts the start of the bytes read at another byte of a character.
  for (int shift = 0; shift < 3; ++shift) {
    // Opening the stream empties the log of the previous round, and the temporary is closed at the
    // end of the statement, before gitActivity reads the file.
    std::ofstream(fixture.file("r/.git/logs/HEAD"))
        << "0000 1111 A U <a@b> 1700000000 +0100\tcommit: " << subject << std::string(shift, 'x') << "\n"
        << "1111 2222 A U <a@b> 1760000000 +0100\tcommit: y\n";
    EXPECT_EQ(ProjectSignals::gitActivity(fixture.home + "/r", &ctx), IsoDate::fromSeconds(1'760'000'000))
        << shift;
  }
  EXPECT_TRUE(said.empty());

  // The last line is over 5,000 bytes, so its time lies before the bytes read. The older entry's
  // 1700000000 must not be used in its place.
  std::ofstream(fixture.file("long/.git/logs/HEAD"))
      << "0000 1111 A U <a@b> 1700000000 +0100\tcommit: x\n"
      << "1111 2222 A U <a@b> 1760000000 +0100\tcommit: " << std::string(5000, 'y') << "\n";
  EXPECT_FALSE(ProjectSignals::gitActivity(fixture.home + "/long", &ctx));
  fixture.folder("fifo/.git/logs");
  // Opening a FIFO for reading waits for a writer, so the kind of file has to be checked before it
  // is opened, or the test would hang.
  ASSERT_EQ(::mkfifo((fixture.home + "/fifo/.git/logs/HEAD").c_str(), 0600), 0);
  EXPECT_FALSE(ProjectSignals::gitActivity(fixture.home + "/fifo", &ctx));
  EXPECT_EQ(said,
            (std::vector<std::string>{
                "The last line of ~/long/.git/logs/HEAD is longer than 4 KiB; the project's last use is "
                "dated without it.",
                "~/fifo/.git/logs/HEAD is not a regular file; the project's last use is dated without it.",
            }));
}

TEST(ProjectSignals, RepositoryRootOnlyWithoutANestedRepository) {
  ScanHome fixture;
  const std::string root = fixture.folder("R");
  fixture.folder("R/.git");
  fixture.folder("R/a/b");
  EXPECT_TRUE(ProjectSignals::isRepoRoot(root, root + "/a/b"));
  // A ".git" that is a file, as linked worktrees and submodules have, marks a nested repository
  // just as a folder does.
  fixture.file("R/a/b/.git");
  EXPECT_FALSE(ProjectSignals::isRepoRoot(root, root + "/a/b"));
  // Leaves the one in "R/a" as the only nested mark, which shows that folders between the root and
  // the path are checked too.
  std::filesystem::remove(root + "/a/b/.git");
  fixture.folder("R/a/.git");
  EXPECT_FALSE(ProjectSignals::isRepoRoot(root, root + "/a/b"));
  // The home holds no ".git" of its own, so it is no repository root whatever lies below it.
  EXPECT_FALSE(ProjectSignals::isRepoRoot(fixture.home, root + "/a/b"));
}

}  // namespace
}  // namespace ostrel

/*
 * Checks which old sessions of Claude Code, Codex, Gemini, opencode and the editors' agents are
 * offered for cleaning, which are kept, and what the items say about them. The AISessionGroups
 * tests pass groups made in memory to AISessions::items(), where sessions are kept or offered, or
 * ask Folders::gone() whether a project folder was deleted. The other tests write files laid out
 * as each program lays them out, set their ages and call that program's scanner. File times must
 * be set after the content is written, as writing renews them. Where a share that does not answer
 * is needed, it is mounted inside private mounts, and a mount that cannot be made turns into a
 * "skip:" outcome.
 */
#include "CleanKit/Scanners/AISessions.h"

#include "AgentCore/Text/Sha256.h"
#include "CleanKit/Scanners/Folders.h"
#include "ScanHome.h"
#include "Platform/Files/UserFiles.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::ScanHome;

// No file stands behind the path "/s/" plus id. The size and time given here are all that
// AISessions::items() has to go by, so limits can be tested to the second.
SessionFile session(const std::string& id, Date modified, std::int64_t bytes = 1000,
                    std::optional<std::string> title = std::nullopt) {
  TreeSize size;
  size.bytes = bytes;
  size.files = 1;
  return SessionFile{id, {"/s/" + id}, size, modified, std::move(title), false};
}

// Counts back from the fixture's own now and not from the clock, so an age such as 7199 seconds
// does not drift while the test runs.
Date ago(const ScanHome& fixture, double seconds) {
  return fixture.now - std::chrono::duration<double>(seconds);
}

// The item must have parts; reading an empty optional is undefined.
std::vector<std::string> partIDs(const CleanItem& item) {
  std::vector<std::string> ids;
  for (const CleanPart& part : *item.parts) ids.push_back(part.id);
  return ids;
}

TEST(AISessionGroups, RecentAndLiveSessionsStayAndOldOnesAreOfferedNewestFirst) {
  ScanHome fixture;
  const std::string project = fixture.folder("work/shop");
  ScanContext ctx = fixture.context();
  ctx.liveClaudeSessions = {"live"};
  SessionGroup group;
  group.cwd = project;
  group.label = "shop";
  // Five cases at once: "old" and "older" are past 30 days and offered, "edge" at exactly 30 days
  // is kept, "busy" changed 7199 seconds ago, just under two hours, and counts as in use, and
  // "live" is kept despite its 100 days because the context lists it as running.
  group.sessions = {session("old", ago(fixture, 60 * ScanHome::day), 1000, "refactor the cart"),
                    session("edge", ago(fixture, 30 * ScanHome::day), 500),
                    session("older", ago(fixture, 90 * ScanHome::day), 2000),
                    session("busy", ago(fixture, 7199)), session("live", ago(fixture, 100 * ScanHome::day))};
  const auto items = AISessions::items("Claude Code", "claude-sessions", {group}, ctx);
  ASSERT_EQ(items.size(), 1u);
  const CleanItem& item = items[0];
  EXPECT_EQ(item.id, "claude-sessions/work-shop");
  EXPECT_EQ(item.title, "Claude Code · shop · 2 sessions");
  EXPECT_EQ(item.detail, "~/work/shop");
  EXPECT_EQ(partIDs(item), (std::vector<std::string>{"old", "older"}));
  EXPECT_EQ(item.paths, (std::vector<std::string>{"/s/old", "/s/older"}));
  // Only what is offered is counted: 1000 for "old" and 2000 for "older".
  EXPECT_EQ(item.bytes, 3000);
  // The three kept are edge, busy and live: 500 + 1000 + 1000 bytes make 2.5 KB, and busy and live
  // are the two in use. The newest session, busy, has no title, so the text comes from "old", the
  // only one that has a title.
  EXPECT_EQ(item.note, "keeping 3 recent sessions (2.5 KB), 2 in use; latest: “refactor the cart”");
  EXPECT_EQ(item.parts->front().title, "refactor the cart");
  // A session without a title is shown by its id.
  EXPECT_EQ(item.parts->back().title, "older");
  EXPECT_EQ(item.safety, Safety::review);
}

TEST(AISessionGroups, AGoneFolderOffersEverySessionNotInUseAndAnAgentKeepsTheNewest) {
  ScanHome fixture;
  // Gives the parent folder some other content. A missing folder below an empty parent is not
  // taken for deleted, as the empty mount point further down shows.
  fixture.folder("work/other");
  ScanContext ctx = fixture.context();
  SessionGroup group;
  group.cwd = fixture.home + "/work/deleted";
  group.label = "deleted";
  // Three days would be recent enough to stay if the folder still existed. With the folder gone
  // only use protects a session, and "b" changed an hour ago.
  group.sessions = {session("a", ago(fixture, 3 * ScanHome::day)), session("b", ago(fixture, 3600))};
  auto items = AISessions::items("Codex", "codex-sessions", {group}, ctx);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(partIDs(items[0]), std::vector<std::string>{"a"});
  EXPECT_EQ(items[0].detail, "~/work/deleted · project folder deleted");

  group.cwd = fixture.home + "/work/other";
  group.sessions = {session("a", ago(fixture, 90 * ScanHome::day)),
                    session("b", ago(fixture, 80 * ScanHome::day))};
  // An agent works in this folder. Both sessions are far past 30 days, yet the newer one, "b" at
  // 80 days, may be the agent's and is kept as in use.
  ctx.agentDirs = {fixture.home + "/work/other"};
  items = AISessions::items("Codex", "codex-sessions", {group}, ctx);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(partIDs(items[0]), std::vector<std::string>{"a"});
  EXPECT_EQ(items[0].note, "keeping 1 recent session (1.0 KB), 1 in use");
}

TEST(AISessionGroups, AFolderThatCannotBeSeenIsNotTakenForGone) {
  ScanHome fixture;
  // Also keeps "work" from being empty, which the next check needs to see "deleted" as gone.
  fixture.folder("work/kept");
  EXPECT_TRUE(Folders::gone(fixture.home + "/work/deleted"));
  EXPECT_FALSE(Folders::gone(fixture.home + "/work/kept"));
  EXPECT_FALSE(Folders::gone("/Volumes/External/project")) << "an unmounted volume: its parent is missing";
  fixture.folder("mnt/disk");
  EXPECT_FALSE(Folders::gone(fixture.home + "/mnt/disk/project")) << "an empty mount point left behind";
  // The folders above are opened to 0755 so that an unprivileged user gets as far as "locked" and
  // is stopped there. The inner folder does exist, so "gone" would be plainly wrong.
  fixture.folder("locked/inner");
  ::chmod((fixture.home + "/locked").c_str(), 0700);
  ::chmod(fixture.home.c_str(), 0755);
  ::chmod(fixture.tree.root().c_str(), 0755);
  // Asked without privileges, because root can look into a 0700 folder and would simply see the
  // inner one.
  EXPECT_EQ(testing::unprivileged([&] {
              return Folders::gone(fixture.home + "/locked/inner") ? std::string("gone")
                                                                   : std::string("unknown");
            }),
            "unknown")
      << "a folder the user may not look into";
}

// A project folder on a share that no longer answers, written onto it or reached through a link
// onto it (in a folder that holds other projects), is not gone: nothing there is asked.
TEST(AISessionGroups, AFolderOnAShareThatDoesNotAnswerIsNotTakenForGone) {
  ScanHome fixture;
  // Beside the home, not in it, so that the first path tested lies outside the home and the second
  // reaches the share only through the link.
  const std::string share = std::filesystem::path(fixture.home).parent_path() / "nas";
  std::filesystem::create_directories(share);
  // Another project in the same folder as the link, so an answer of "unknown" cannot come from the
  // parent looking like an empty mount point.
  fixture.folder("work/kept");
  std::filesystem::create_symlink(share, fixture.home + "/work/nas");
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    auto made = testing::StuckMount::mount(share);
    // The variant holds either the mount or the reason why there is none, and the reason is passed
    // on as a skip.
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    testing::StuckMount& stuck = *std::get<0>(made);
    std::string found;
    const std::string asked = testing::askedWhile(stuck, [&] {
      // The KeepOff object takes the address of `files`, so `files` is declared first and outlives
      // it.
      const UserFiles files(fixture.home);
      const FS::KeepOff keepOff(&files);
      for (const std::string& path : {share + "/shop", fixture.home + "/work/nas/shop"})
        found += Folders::gone(path) ? "gone " : "unknown ";
    });
    // Whatever was asked of the share is appended, so a single request changes the text and fails
    // the comparison, even when both answers are right.
    return found + asked;
  });
  testing::expectOutcome(outcome, "unknown unknown ");
}

TEST(AISessionGroups, KeptSessionsThatWereNeverMeasuredShowNoSizeAndGroupsWithoutFolderUseTheirLabel) {
  ScanHome fixture;
  SessionGroup group;
  group.label = "archived";
  // The group has no folder, so its id is built from this key, while the label is what the user
  // reads.
  group.idKey = "archived";
  SessionFile kept = session("k", ago(fixture, 2 * ScanHome::day));
  // Marks the size as not known yet, in which case the 1000 bytes set by session() must not be
  // shown.
  kept.needsSize = true;
  SessionFile old = session("o", ago(fixture, 40 * ScanHome::day));
  old.needsSize = true;
  group.sessions = {kept, old};
  // Used for the note when no session of the group brings a title of its own.
  group.titles = {"fallback title"};
  int measured = 0;
  // The last argument does the measuring. Counting its calls shows that no time is spent on
  // sessions that are kept.
  const auto items = AISessions::items("Codex", "codex-sessions", {group}, fixture.context(),
                                       [&](const std::vector<std::string>&) {
                                         ++measured;
                                         TreeSize size;
                                         size.bytes = 42;
                                         return size;
                                       });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(measured, 1) << "only the offered session is measured";
  // The measured 42 replaces the 1000 that the session came with.
  EXPECT_EQ(items[0].bytes, 42);
  EXPECT_EQ(items[0].id, "codex-sessions/archived");
  EXPECT_EQ(items[0].detail, "archived");
  // Compare the notes above, which give a size in brackets: here it is left out, since the kept
  // session was not measured.
  EXPECT_EQ(items[0].note, "keeping 1 recent session; latest: “fallback title”");
}

TEST(AISessionGroups, LabelsAreTheFolderNameOrAMarkedTemporaryName) {
  ScanHome fixture;
  EXPECT_EQ(AISessions::label("/private/tmp/x/build", "f"), "temp: build");
  // A slash at the end is dropped first, otherwise the name after the last slash would be empty.
  EXPECT_EQ(AISessions::label("/tmp/scratch/", "f"), "temp: scratch");
  EXPECT_EQ(AISessions::label("/Users/me/shop", "f"), "shop");
  EXPECT_EQ(AISessions::label(std::nullopt, "f"), "f");
  // Empty text counts as no folder, just as nullopt does.
  EXPECT_EQ(AISessions::label("", "f"), "f");
  // Counts characters, not bytes: "é" takes two bytes in UTF-8, so a cut after four bytes would
  // give only "hél".
  EXPECT_EQ(AISessions::characters("héllo wörld", 4), "héll");
}

// Claude Code's folder: a project folder per working folder, session logs named by session id,
// per-session folders beside them, to-do lists and the prompt history.
class ClaudeFolder : public ::testing::Test {
 protected:
  // Three sessions in three states: the first is old with files in every place, the second is
  // recent, and the third has no log and only leftovers. They have the full form of a session id,
  // because the scanner ignores leftovers that do not.
  static constexpr const char* first = "11111111-1111-4111-8111-111111111111";
  static constexpr const char* second = "22222222-2222-4222-8222-222222222222";
  static constexpr const char* deleted = "33333333-3333-4333-8333-333333333333";

  ClaudeFolder() {
    project = fixture.folder("work/shop");
    const std::string folder = ".claude/projects/-home-u-work-shop/";
    // 40 days is past the limit of 30, one day is not, so one session of this project is offered
    // and one is kept.
    log(folder + first + ".jsonl", project, 40 * ScanHome::day);
    log(folder + second + ".jsonl", project, 1 * ScanHome::day);
    fixture.file(folder + first + "/tool-results/a.txt", 2000);
    fixture.file(std::string(".claude/file-history/") + first + "/x", 2000);
    fixture.file(std::string(".claude/session-env/") + first + "/env", 100);
    fixture.file(std::string(".claude/todos/") + first + "-agent-" + first + ".json", 100);
    // Three hours old, so no longer taken for in use. The to-do list of the same session, written
    // below, is one hour old and has to stay.
    for (const char* leftover : {"file-history/", "session-env/"}) {
      fixture.file(std::string(".claude/") + leftover + deleted + "/x", 3000);
      fixture.age(fixture.home + "/.claude/" + leftover + deleted, 3 * 3600.0);
    }
    fixture.file(std::string(".claude/todos/") + deleted + "-agent-x.json", 100);
    fixture.age(fixture.home + "/.claude/todos/" + deleted + "-agent-x.json", 3600.0);
    // Very old, but its name does not have the form of a session id, so it must not appear among
    // the leftovers.
    fixture.file(".claude/file-history/short-name/x", 3000);
    fixture.age(fixture.home + "/.claude/file-history/short-name", 9e6);
    fixture.file(".claude/projects-backup-2026/x", 5000);
    // Four prompts of one session. The slash command and the bare "ok" are passed over, so the
    // third line becomes the title, and its JSON line break becomes a space: "fix the cart total".
    // The fourth comes too late, as the first usable prompt wins.
    std::ofstream(fixture.file(".claude/history.jsonl"))
        << R"({"display":"/clear","sessionId":")" << first << "\"}\n"
        << R"({"display":"  ok ","sessionId":")" << first << "\"}\n"
        << R"({"display":"fix the\ncart total","sessionId":")" << first << "\"}\n"
        << R"({"display":"later prompt","sessionId":")" << first << "\"}\n";
  }

  // The log states its working folder itself; the scanner needs that, because a folder name such
  // as "-home-u-work-shop" does not tell which dashes were slashes. The stream is a temporary and
  // closes at the end of its statement, before the age is set.
  void log(const std::string& relative, const std::string& cwd, double age) {
    std::ofstream(fixture.file(relative)) << R"({"type":"user","cwd":")" << cwd << "\"}\n";
    fixture.age(fixture.home + "/" + relative, age);
  }

  ScanHome fixture;
  std::string project;
};

TEST_F(ClaudeFolder, OldSessionsGoWithTheirFoldersAndLeftoversOfDeletedSessionsAreOffered) {
  const auto items = AISessions::claudeCode(fixture.context());
  // One item each for the project's sessions, the leftovers of deleted sessions and the backup of
  // the projects folder.
  ASSERT_EQ(items.size(), 3u);
  const CleanItem& sessions = items[0];
  EXPECT_EQ(sessions.id, "claude-sessions/work-shop");
  // The fixture lies in the temporary folder, so the label is marked as such.
  EXPECT_EQ(sessions.title, "Claude Code · temp: shop · 1 session");
  ASSERT_EQ(sessions.parts->size(), 1u);
  EXPECT_EQ(sessions.parts->front().title, "fix the cart total");
  const std::string claude = fixture.home + "/.claude/";
  // All that carries the session's id goes with its log. A place left out here would turn into a
  // leftover once the log is removed.
  EXPECT_EQ(sessions.paths, (std::vector<std::string>{
                                claude + "projects/-home-u-work-shop/" + first + ".jsonl",
                                claude + "projects/-home-u-work-shop/" + first,
                                claude + "file-history/" + first,
                                claude + "session-env/" + first,
                                claude + "todos/" + first + "-agent-" + first + ".json",
                            }));

  EXPECT_EQ(items[1].id, "claude-orphans");
  EXPECT_EQ(items[1].paths,
            (std::vector<std::string>{claude + "file-history/" + deleted, claude + "session-env/" + deleted}))
      << "the to-do list changed an hour ago stays";
  EXPECT_EQ(items[2].id, "claude-project-backups");
  EXPECT_EQ(items[2].detail, "~/.claude/projects-backup-2026");
}

TEST_F(ClaudeFolder, SessionFilesNamedDotOrDotDotNeverOfferTheFoldersAroundThem) {
  const std::string folder = ".claude/projects/-home-u-work-shop/";
  // With ".jsonl" taken off, these names leave ".", ".." and nothing. Joined to a folder as
  // session ids, they would name the folder itself or the one above it, and a clean would take
  // every session in there.
  log(folder + "..jsonl", project, 90 * ScanHome::day);
  log(folder + "...jsonl", project, 90 * ScanHome::day);
  log(folder + ".jsonl", project, 90 * ScanHome::day);
  for (const CleanItem& item : AISessions::claudeCode(fixture.context())) {
    for (const std::string& path : item.paths) {
      EXPECT_FALSE(path.ends_with("/.") || path.ends_with("/..") || path.ends_with("/")) << path;
      EXPECT_NE(path, fixture.home + "/.claude/projects/-home-u-work-shop");
    }
  }
}

TEST_F(ClaudeFolder, LiveSessionsStayAndWithoutTheProjectsFolderNothingIsOffered) {
  ScanContext ctx = fixture.context();
  // The first session is the only one old enough to be offered, so keeping it leaves the project
  // without an item.
  ctx.liveClaudeSessions = {first};
  const auto items = AISessions::claudeCode(ctx);
  EXPECT_TRUE(std::none_of(items.begin(), items.end(),
                           [](const CleanItem& item) { return item.id.starts_with("claude-sessions/"); }));
  // The leftovers and the backup are still on disk. Without the logs, no file history can be said
  // to belong to a deleted session, so the scanner offers nothing.
  std::filesystem::remove_all(fixture.home + "/.claude/projects");
  EXPECT_TRUE(AISessions::claudeCode(fixture.context()).empty());
}

// The prompt history is read for 2 s of the reading thread's processor time at most, and lines
// longer than 1 MiB are passed over; the scan says where it stopped and counts the lines it passed
// over, in one sentence. The test's clock moves by `step` each time it is asked (once at the
// start, then after each piece read), so the bound falls where the test puts it.
TEST_F(ClaudeFolder, TheHistoryIsReadForItsTimeAtMostAndTheScanSaysWhatItLeft) {
  using namespace std::chrono_literals;
  struct Row {
    const char* name;
    int longLines;
    std::chrono::milliseconds step;
    bool laterSessionTitled;
    std::vector<std::string> said;
  };
  // A step of zero keeps the clock still, so time cannot run out. With 1000 ms the clock reads 1 s
  // at the start and 3 s after the second piece, which uses up the 2 s. With 100 ms that takes
  // twenty pieces, which must end past the line of 1 MiB but before the end of the file, so these
  // numbers depend on the size of the pieces read.
  const std::vector<Row> rows = {
      {"read to its end", 0, 0ms, true, {}},
      {"two lines too long",
       2,
       0ms,
       true,
       {"In ~/.claude/history.jsonl, 2 lines longer than 1 MiB were passed over; sessions whose first "
        "prompt lies in such a line are shown without it."}},
      {"out of time after two pieces",
       0,
       1000ms,
       false,
       {"~/.claude/history.jsonl was read for 2 s of processor time, not to its end; sessions whose first "
        "prompt lies past that are shown without it."}},
      {"out of time past a line too long",
       1,
       100ms,
       false,
       {"~/.claude/history.jsonl was read for 2 s of processor time, not to its end, and 1 line longer than "
        "1 MiB was passed over; sessions whose first prompt lies past that or in such a line are shown "
        "without it."}},
  };
  const std::string history = fixture.home + "/.claude/history.jsonl";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // Replaces the history written by the fixture. The block closes the stream, so the whole
      // text is in the file before it is read.
      std::ofstream out(history, std::ios::trunc);
      out << R"({"display":"fix the cart total","sessionId":")" << first << "\"}\n";
      // 1,048,577 characters, one more than 1 MiB.
      for (int n = 0; n < row.longLines; ++n) out << std::string((1 << 20) + 1, 'x') << '\n';
      for (int n = 0; n < 512; ++n) out << std::string(1023, '-') << '\n';  // 512 KiB to go through
      // Stands last, so its session gets a title only if the file is read to its end.
      out << R"({"display":"a later session","sessionId":")" << second << "\"}\n";
    }
    ScanContext ctx = fixture.context();
    std::vector<std::string> said;
    ctx.unreadFile = [&](const std::string& sentence) { said.push_back(sentence); };
    std::chrono::nanoseconds clock{0};
    // Moves the clock first and then returns it, so the first call already gives one step and not
    // zero.
    ctx.processorTime = [&] { return clock += row.step; };
    const auto prompts = AISessions::claudeFirstPrompts(history, ctx);
    // The first line lies in the first piece, so its prompt is found in every row, even when the
    // time runs out.
    EXPECT_EQ(prompts.at(first), "fix the cart total");
    EXPECT_EQ(prompts.contains(second), row.laterSessionTitled);
    // Compares the whole list: a second sentence, or one where nothing was left out, fails too.
    EXPECT_EQ(said, row.said);
  }
}

TEST_F(ClaudeFolder, ProjectsWhosePathsSlugAlikeKeepDistinctIds) {
  // A space and a dash both become a dash in an id, so this folder and "work/sh-op" below would
  // both be "claude-sessions/work-sh-op".
  const std::string other = fixture.folder("work/sh op");
  log(std::string(".claude/projects/-home-u-work-sh-op/") + deleted + ".jsonl", other, 40 * ScanHome::day);
  fixture.folder("work/sh-op");
  log(".claude/projects/-home-u-work-sh-op2/44444444-4444-4444-8444-444444444444.jsonl",
      fixture.home + "/work/sh-op", 40 * ScanHome::day);
  std::set<std::string> ids;
  for (const CleanItem& item : AISessions::claudeCode(fixture.context())) {
    // The insert reports false for an id already in the set, which is how a repeat shows.
    EXPECT_TRUE(ids.insert(item.id).second) << item.id;
  }
}

// A project folder whose sessions cannot be listed may hold the sessions whose file history,
// to-dos and environment look left over: none of them is offered, and the scan says which folder it
// could not read, while the other projects' old sessions are offered as before. A project folder
// reached through a link to a local folder is read, so its sessions' leftovers are theirs.
TEST_F(ClaudeFolder, LeftoversAreNotOfferedWhileAProjectFolderCannotBeRead) {
  // The place in the projects folder that each case below fills differently: with a link, with a
  // folder or with nothing.
  const std::string away = fixture.home + "/.claude/projects/-mnt-disk-shop";
  const std::string outside = std::filesystem::path(fixture.home).parent_path() / "disk";
  std::filesystem::create_directories(outside + "/shop");
  // Leads out of the home to the folder beside it. The log belongs to the session whose leftovers
  // the fixture made, and names the shop project as its folder, so once it can be read it joins
  // "claude-sessions/work-shop" and adds no new id.
  log(std::string("../disk/shop/") + deleted + ".jsonl", project, 40 * ScanHome::day);
  // What the scan offers and says, with the shares of the home's mount table kept off as a scan
  // keeps them.
  const auto scan = [&] {
    ScanContext ctx = fixture.context();
    std::string said;
    ctx.unreadFile = [&said](const std::string& sentence) { said += sentence; };
    const UserFiles files(fixture.home);
    const FS::KeepOff keepOff(&files);
    std::string offered;
    // The order of the ids is part of the expected text, and so is the bar that separates them
    // from what the scan said.
    for (const CleanItem& item : AISessions::claudeCode(ctx)) offered += item.id + " ";
    return offered + "| " + said;
  };
  const std::string unread =
      "~/.claude/projects/-mnt-disk-shop could not be read; Claude Code leftovers are not offered, since they "
      "may be its sessions'.";
  // Ends at the bar, so used alone it also demands that the scan said nothing.
  const std::string withoutLeftovers = "claude-sessions/work-shop claude-project-backups | ";
  const struct {
    const char* place;
    std::function<void()> make;
    std::string expected;
  } local[] = {
      {"a link onto a disk that is absent",
       [&] { std::filesystem::create_symlink(outside + "/absent/shop", away); }, withoutLeftovers + unread},
      {"a link to a local folder", [&] { std::filesystem::create_symlink(outside + "/shop", away); },
       withoutLeftovers},
  };
  for (const auto& row : local) {
    // Takes away the link, not the folder it leads to. In the first round there is nothing to
    // remove, which is no error.
    std::filesystem::remove(away);
    row.make();
    EXPECT_EQ(scan(), row.expected) << row.place;
  }
  std::filesystem::remove(away);
  // The counterpart to the rows above: the leftovers were there all along, so it was the project
  // folder that held them back.
  EXPECT_EQ(scan(), "claude-sessions/work-shop claude-orphans claude-project-backups | ")
      << "without that project, its session's leftovers are offered";

  // A share that no longer answers: outside the home reached through a link, and in the home as
  // the project folder itself. It is asked nothing.
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    // Collected instead of returned at once, so one run reports on both shares.
    std::string failures;
    const struct {
      const char* place;
      std::string point;
      bool link;
    } shares[] = {
        {"a link onto a share", outside, true},
        {"a share mounted at the project folder", away, false},
    };
    for (const auto& share : shares) {
      // In the second round this removes the link of the first, so that a folder can take its
      // place.
      std::filesystem::remove(away);
      if (share.link)
        std::filesystem::create_symlink(outside + "/shop", away);
      else
        std::filesystem::create_directory(away);
      // Mounted only now, because the second case needs the folder to exist as its mount point.
      auto made = testing::StuckMount::mount(share.point);
      if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
      testing::StuckMount& stuck = *std::get<0>(made);
      std::string found;
      const std::string asked = testing::askedWhile(stuck, [&] { found = scan(); });
      // Checked apart from the result: a scan could offer the right items and still have waited
      // for the share.
      if (!asked.empty()) failures += std::string(share.place) + " was asked " + asked + "; ";
      if (found != withoutLeftovers + unread) failures += std::string(share.place) + ": " + found + "; ";
    }
    return failures;
  });
  testing::expectOutcome(outcome);
}

TEST(AISessionsCodex, SessionsAreGroupedByFolderAndArchivedOnesKeepOneIdInEveryLanguage) {
  ScanHome fixture;
  const std::string app = fixture.folder("code/app");
  // The header is the first line, where the scanner looks for id and folder; a second line makes
  // the file look like a session in progress.
  const auto write = [&](const std::string& relative, const std::string& header, double age) {
    std::ofstream(fixture.file(".codex/" + relative)) << header << "\n{\"type\":\"event\"}\n";
    fixture.age(fixture.home + "/.codex/" + relative, age);
  };
  // One session with a folder, one without and one archived. The archived one names a folder too,
  // yet it is grouped under "archived" and not by that folder.
  write("sessions/2026/01/01/rollout-a.jsonl",
        R"({"type":"session_meta","payload":{"id":"A","cwd":")" + app + "\"}}", 60 * ScanHome::day);
  write("sessions/2026/01/02/rollout-b.jsonl", R"({"payload":{"id":"B"}})", 60 * ScanHome::day);
  write("archived_sessions/rollout-c.jsonl", R"({"payload":{"id":"C","cwd":"/gone/away"}})",
        60 * ScanHome::day);
  // The index is appended to, so a session may occur more than once and the last name counts: "Fix
  // the flaky test" replaces "first name". The line that is not JSON is skipped and does not end
  // the reading.
  std::ofstream(fixture.file(".codex/session_index.jsonl"))
      << R"({"id":"A","thread_name":"first name"})"
      << "\n"
      << R"({"id":"A","thread_name":"Fix the flaky test"})"
      << "\nnot json\n";

  const auto byID = [](const std::vector<CleanItem>& items) {
    std::map<std::string, CleanItem> map;
    // Items with equal ids would overwrite each other here, so the expected size of three also
    // shows that the ids differ.
    for (const CleanItem& item : items) map[item.id] = item;
    return map;
  };
  auto items = byID(AISessions::codex(fixture.context()));
  ASSERT_EQ(items.size(), 3u);
  const CleanItem& appItem = items.at("codex-sessions/code-app");
  EXPECT_EQ(appItem.parts->front().title, "Fix the flaky test");
  EXPECT_EQ(appItem.note, "latest: “Fix the flaky test”; Codex's thread list may still show removed threads");
  // No folder in the header gives the group "unknown".
  EXPECT_EQ(items.at("codex-sessions/unknown").title, "Codex · unknown · 1 session");
  // Session C has no entry in the index, so the note leaves out the latest title and keeps only
  // the remark on the thread list.
  EXPECT_EQ(items.at("codex-sessions/archived").note, "Codex's thread list may still show removed threads");

  // The title is translated but the id must not be: looked up under the same id, the item must
  // still be there.
  L10n::setOverride(Language::simplifiedChinese);
  // Replaces the contents of the map, so the reference appItem from above must not be used after
  // this.
  items = byID(AISessions::codex(fixture.context()));
  ASSERT_TRUE(items.contains("codex-sessions/archived"));
  EXPECT_NE(items.at("codex-sessions/archived").title.find(tr("archived")), std::string::npos);
  // Back to English, in which the other tests of these scanners expect titles and notes.
  L10n::setOverride(Language::english);
}

TEST(AISessionsCodex, AHeaderCutByTheReadLimitIsSearchedAsText) {
  ScanHome fixture;
  const std::string path = fixture.file("long.jsonl", 0);
  // The 20,000 letters push the end of the line past the read limit, so what was read is no
  // complete JSON and the fields are found by searching the text.
  std::ofstream(path) << R"({"payload":{"id":"LONG","cwd":"/w/x\"y","instructions":")"
                      << std::string(20'000, 'z') << "\"}}\n";
  const auto meta = AISessions::codexMeta(path);
  EXPECT_EQ(meta.id, "LONG");
  // The text search ends a value at the first quote, even an escaped one, so the folder comes out
  // as "/w/x" and one backslash.
  EXPECT_EQ(meta.cwd, "/w/x\\");
  // Short enough to be read whole and parsed. The "cwd" inside the string of "x" is only text
  // there and must not be taken for the field.
  std::ofstream(path) << R"({"payload":{"id":"NOCWD"}, "x": "\"cwd\":\"/later\""})"
                      << "\n";
  EXPECT_FALSE(AISessions::codexMeta(path).cwd);
  // Opening the stream empties the file, and a file without a header gives no id.
  std::ofstream(path) << "";
  EXPECT_FALSE(AISessions::codexMeta(path).id);
}

TEST(AISessionsGemini, FoldersFindTheirProjectByNameOrDigest) {
  ScanHome fixture;
  const std::string root = fixture.folder("code");
  const std::string shop = fixture.folder("code/shop");
  const std::string blog = fixture.folder("code/blog");
  ScanContext ctx = fixture.context();
  // A digest cannot be turned back into a path, so folders that are known have to be hashed and
  // compared; the blog folder is found below this root.
  ctx.options.projectRoots = {root};
  // Maps the path of the shop to the name "shop", which is what its folder in tmp is called.
  std::ofstream(fixture.file(".gemini/projects.json")) << R"({"projects":{")" << shop << R"(":"shop"}})";
  const std::string digest = Sha256::hex(blog);
  // One folder named as in projects.json, one by the digest of its path and one that is neither,
  // for which no item is expected.
  for (const std::string& name : {std::string("shop"), digest, std::string("bin")}) {
    fixture.file(".gemini/tmp/" + name + "/chats/session.json", 4000);
    fixture.age(fixture.home + "/.gemini/tmp/" + name, 40 * ScanHome::day);
  }
  fixture.file(".gemini/tmp/loose-file", 4000);
  fixture.folder(".gemini/tmp/empty/chats");  // folders without a file: no session
  fixture.age(fixture.home + "/.gemini/tmp/empty", 40 * ScanHome::day);
  EXPECT_EQ(AISessions::hashedCwd(digest, ctx), blog);
  // With 63 digits it is no SHA-256 digest, so no folder is matched.
  EXPECT_FALSE(AISessions::hashedCwd(digest.substr(1), ctx));
  std::string upper = digest;
  // The same digest in capitals is not recognized: folder names are compared as written in lower
  // case.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_FALSE(AISessions::hashedCwd(upper, ctx));

  const auto items = AISessions::gemini(ctx);
  // Only shop and blog: "bin", the loose file and the folder without any file give nothing.
  ASSERT_EQ(items.size(), 2u);
  std::set<std::string> ids;
  for (const CleanItem& item : items) ids.insert(item.id);
  EXPECT_EQ(ids, (std::set<std::string>{"gemini-sessions/code-shop", "gemini-sessions/code-blog"}));
}

TEST(AISessionsOpencode, ALargeDatabaseIsReportedAndOldLogsOffered) {
  ScanHome fixture;
  fixture.allocate(".local/share/opencode/opencode.db", 40'000'000);
  // The write-ahead log that SQLite keeps beside a database, holding changes not yet moved into
  // it.
  fixture.allocate(".local/share/opencode/opencode.db-wal", 20'000'000);
  fixture.file(".local/share/opencode/log/old.log", 3000);
  fixture.file(".local/share/opencode/log/new.log", 3000);
  fixture.file(".local/share/opencode/tool-output/x/out.txt", 3000);
  // One second past two hours is old enough to be offered; exactly two hours, on the next line, is
  // not.
  fixture.age(fixture.home + "/.local/share/opencode/log/old.log", 7201);
  fixture.age(fixture.home + "/.local/share/opencode/log/new.log", 7200);
  fixture.age(fixture.home + "/.local/share/opencode/tool-output/x", 3 * 3600.0);
  const auto items = AISessions::opencode(fixture.context());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "opencode-db");
  // The item only reports the size. The database holds current sessions as well as old ones, so it
  // has no paths to remove and gives a hint instead.
  EXPECT_TRUE(items[0].paths.empty());
  EXPECT_FALSE(items[0].cleanable());
  EXPECT_EQ(items[0].hint, "delete old sessions from opencode itself (/sessions)");
  EXPECT_EQ(items[1].id, "opencode-logs");
  EXPECT_EQ(items[1].category, CleanCategory::aiCaches);
  // The output folder is offered as a whole, not file by file, so its age is set on the folder.
  EXPECT_EQ(items[1].paths,
            (std::vector<std::string>{fixture.home + "/.local/share/opencode/log/old.log",
                                      fixture.home + "/.local/share/opencode/tool-output/x"}));
}

TEST(AISessionsEditors, OldAgentTasksAndTheStorageOfDeletedFoldersAreOffered) {
  ScanHome fixture;
  const std::string user = "Library/Application Support/Code/User/";
  // Three tasks past the limit of 30 days, which come out as one item with three parts.
  for (const char* task : {"1700000000001", "1700000000002", "1700000000003"}) {
    const std::string folder = user + "globalStorage/saoudrizwan.claude-dev/tasks/" + task;
    fixture.file(folder + "/api_conversation_history.json", 3000);
    fixture.age(fixture.home + "/" + folder, 45 * ScanHome::day);
  }
  const std::string emptyTask = user + "globalStorage/saoudrizwan.claude-dev/tasks/1700000000004";
  fixture.folder(emptyTask + "/checkpoints");  // folders without a file: no session
  fixture.age(fixture.home + "/" + emptyTask, 45 * ScanHome::day);
  const std::string kept = fixture.folder("code/kept");
  // The second file gives the workspace some size, so a missing item has to do with its folder and
  // not with having nothing to free.
  const auto workspace = [&](const std::string& name, const std::string& json) {
    fixture.tree.file("home/" + user + "workspaceStorage/" + name + "/workspace.json", json);
    fixture.file(user + "workspaceStorage/" + name + "/state.vscdb", 5000);
  };
  // The "%20" has to be decoded first. The folder is then "code/gone away", which is missing,
  // while "code" is still there and holds "kept".
  workspace("a1", R"({"folder":"file://)" + fixture.home + R"(/code/gone%20away"})");
  // A folder on another machine cannot be looked up from here, so its storage is left alone.
  workspace("b2", R"({"folder":"vscode-remote://ssh-remote+box/w/x"})");
  workspace("c3", R"({"folder":"file://)" + kept + R"("})");
  // The "folder" is a number and not a path. The workspace file lies in a folder that is missing
  // itself, which, as with an unmounted volume, does not prove that it was deleted.
  workspace("d4", R"({"folder":42,"workspace":"file:///nowhere/x.code-workspace"})");
  // Names a workspace file instead of a folder; its parent exists and the file does not, so it
  // counts as deleted.
  workspace("e5", R"({"workspace":"file://)" + fixture.home + R"(/code/gone.code-workspace"})");
  // Without a workspace.json there is nothing that says which folder this belongs to, so it is not
  // offered.
  fixture.folder(user + "workspaceStorage/f6");

  ScanContext ctx = fixture.context();
  const auto tasks = AISessions::editorTasks(ctx);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].id, "cline-tasks/code");
  EXPECT_EQ(tasks[0].title, "Cline tasks in VS Code · 3 sessions");
  EXPECT_EQ(tasks[0].detail, "~/" + user + "globalStorage/saoudrizwan.claude-dev/tasks");
  EXPECT_EQ(tasks[0].parts->front().title.size(), 13u);

  // Added after the tasks were scanned, so it bears only on the workspaces below.
  AgentProcess code;
  code.pid = 77;
  code.name = "Code";
  code.executable = "/Applications/Visual Studio Code.app/Contents/MacOS/Electron";
  ctx.processes.entries.push_back(code);
  const auto workspaces = AISessions::editorWorkspaces(ctx);
  ASSERT_EQ(workspaces.size(), 1u);
  EXPECT_EQ(workspaces[0].id, "code-orphan-workspaces");
  EXPECT_EQ(workspaces[0].title, "VS Code data for deleted folders · 2 workspaces");
  // Only a1 and e5 qualify: b2 is remote, c3 exists, d4 cannot be settled and f6 names nothing.
  EXPECT_EQ(workspaces[0].paths,
            (std::vector<std::string>{fixture.home + "/" + user + "workspaceStorage/a1",
                                      fixture.home + "/" + user + "workspaceStorage/e5"}));
  // The executable is called "Electron"; the message still says "Code", which is what the user
  // knows it by.
  EXPECT_EQ(workspaces[0].blocked, "Code is running");
}

}  // namespace
}  // namespace ostrel

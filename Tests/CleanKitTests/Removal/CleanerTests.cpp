/*
 * Runs Cleaner::clean on items made of real files in a throwaway home folder and compares three
 * things: the returned CleanResult, what is left on disk, and the lines written to the log. A test
 * builds a CleanItem, sometimes changes the files as if time had passed since a scan, then passes
 * mode, guard, scan time and process table explicitly, so each refusal can be provoked on its own.
 * Refusals show up in `failed`, keyed by path, by command, or by item id when the item is refused
 * as a whole. The last two tests call Cleaner::log directly to check escaping and concurrent
 * appends.
 */
#include "CleanKit/Removal/Cleaner.h"

#include "../Holder.h"
#include "../TempTree.h"
#include "../TrashHome.h"
#include "AgentCore/Files/FileIdentity.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "CleanKit/Shell/Shell.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ostrel {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers assert
// the size before they index into the result.
std::vector<std::string> lines(const std::string& path) {
  std::ifstream stream(path);
  std::vector<std::string> result;
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// "<time> <rest>" with a well-formed time stamp; the rest, or "malformed".
std::string afterStamp(const std::string& line) {
  // The stamp "2026-01-01T00:00:00Z " takes 21 characters: '-' at index 4, 'T' at 10, 'Z' at 19
  // and the space at 20. The size test comes first because it keeps those indexes in range. The
  // digits themselves are not checked.
  if (line.size() < 21 || line[4] != '-' || line[10] != 'T' || line[19] != 'Z' || line[20] != ' ')
    return "malformed";
  return line.substr(21);
}

// Gives each test its own home and a guard bound to it. The expected reasons are compared as
// English text, so the language is pinned for the life of the fixture.
class CleanerTest : public ::testing::Test {
 protected:
  CleanerTest() : home(world.folder("home")), guard(home) { L10n::setOverride(Language::english); }
  // The language override and the installed hooks are static state that outlives the fixture.
  // Without this reset, a hook from one test, such as the one that protects no project output,
  // would still answer in the next.
  ~CleanerTest() override {
    L10n::setOverride(std::nullopt);
    RemovalHooks::reset();
  }

  // The estimate of 1 byte is deliberately far from the size of the files the tests create, so a
  // test can tell a measured total from the scan's figure. Identities, commands, measure and group
  // stay unset until a test assigns them.
  CleanItem item(const std::string& id, Safety safety, std::vector<std::string> paths) const {
    CleanItem value;
    value.id = id;
    value.category = CleanCategory::devCaches;
    value.title = id;
    value.safety = safety;
    value.bytes = 1;
    value.paths = std::move(paths);
    return value;
  }

  std::string cache(const std::string& name, const std::string& contents = "cached") const {
    return world.file("home/Library/Caches/app/" + name, contents);
  }

  std::string logPath() const { return home + "/Library/Logs/Ostrel/clean.log"; }

  // The order of these members matters: `home` is created inside `world`, and `guard` is built
  // from `home`. Members are initialized in the order they are declared, whatever the
  // constructor's list says.
  TempTree world;
  std::string home;
  Guard guard;
  // An empty table keeps the programs on the test machine out of the result. It does not turn off
  // the open-file check: the recheck test below passes this same table and still expects the
  // holding `sh` to be found.
  const ProcessTable nothingRuns{};
};

// In automatic mode the safety decides: safe items are deleted, review and risky ones go to the
// Trash. An explicit trash or permanent mode overrides it in both directions, so even a risky item
// is deleted in permanent mode.
TEST_F(CleanerTest, ModeAndSafetyChooseBetweenTrashAndDeletion) {
  struct Row {
    RemovalMode mode;
    Safety safety;
    bool toTrash;
  };
  const std::vector<Row> rows = {{RemovalMode::automatic, Safety::safe, false},
                                 {RemovalMode::automatic, Safety::review, true},
                                 {RemovalMode::automatic, Safety::risky, true},
                                 {RemovalMode::trash, Safety::safe, true},
                                 {RemovalMode::permanent, Safety::risky, false}};
  int n = 0;
  for (const Row& row : rows) {
    // Each row needs its own name. A trashed file stays in the Trash for the rest of the test, so
    // a reused name would let a later row find the file of an earlier one.
    const std::string name = "entry-" + std::to_string(++n);
    const std::string path = cache(name, std::string(5000, 'a'));
    const CleanResult result =
        Cleaner::clean(item("cache/" + name, row.safety, {path}), row.mode, guard, std::nullopt, nothingRuns);
    EXPECT_EQ(result.removed, std::vector<std::string>{path}) << name;
    EXPECT_TRUE(result.failed.empty())
        << name << ": " << (result.failed.empty() ? "" : result.failed.begin()->second);
    EXPECT_EQ(result.trashed, row.toTrash);
    EXPECT_GT(result.bytes, 0);
    EXPECT_FALSE(FS::exists(path));
    EXPECT_EQ(FS::exists(testing::trashFiles() + "/" + name), row.toTrash) << name;
    const auto logged = lines(logPath());
    ASSERT_FALSE(logged.empty());
    const std::string expected = (row.toTrash ? "trash cache/" : "delete cache/") + name + " " + path;
    // The log grows across the rows and can also hold disk-change lines, so the expected entry is
    // searched for instead of being read at a fixed index.
    const bool found = std::any_of(logged.begin(), logged.end(),
                                   [&](const std::string& line) { return afterStamp(line) == expected; });
    EXPECT_TRUE(found) << expected;
  }
}

// Seven paths go into one item, each meeting a different fate, which also shows that a refused
// path does not stop the others: `fine` comes last and is still removed.
TEST_F(CleanerTest, EveryRecheckRefusesWhatChangedSinceTheScan) {
  const std::string outside = world.file("elsewhere/file");
  const std::string gone = home + "/Library/Caches/app/gone";
  const std::string modified = cache("modified");
  const std::string replaced = cache("replaced");
  const std::string scannedFolder = world.folder("home/Library/Caches/app/folder");
  world.file("home/Library/Caches/app/folder/data");
  const std::string precious = world.file("home/Documents/precious", "keep me");
  const std::string held = cache("held");
  const std::string fine = cache("fine");

  CleanItem scanned =
      item("cache/app", Safety::safe, {outside, gone, modified, replaced, scannedFolder, held, fine});
  // The map is present but covers three of the seven paths. `held` and `modified` have no entry
  // and are still refused for their own reasons, so a missing entry is not reported as a
  // replacement.
  scanned.identities = std::map<std::string, std::string>{};
  for (const std::string& path : {replaced, scannedFolder, fine})
    (*scanned.identities)[path] = *FileIdentity::of(path);

  // After the scan: a file replaced by another of the same name, and a symbolic link planted
  // where the scanned folder was.
  const std::string newer = cache("replacement", "new");
  // Renaming over an existing file leaves the path in place with a different file behind it. The
  // identity was read before this step; read afterwards, it would match and the swap would go
  // unnoticed.
  fs::rename(newer, replaced);
  fs::rename(scannedFolder, home + "/Library/Caches/app/moved-away");
  // The path now leads into Documents. A removal that followed it would destroy `precious`, which
  // is not part of the item, and that is why `precious` is among the files checked for survival
  // below.
  fs::create_symlink(home + "/Documents", scannedFolder);
  // Taken after the files above were written, so their times do not lie past the scan. Only
  // `modified`, set one hour ahead on the next line, counts as changed later; `replaced` has to be
  // caught by its identity.
  const Date scannedAt = std::chrono::system_clock::now();
  TempTree::setTime(modified, IsoDate::seconds(scannedAt) + 3600);

  // Must stay alive across the call to clean, since the refusal depends on the file being open at
  // that moment.
  const testing::Holder holder(held);
  const CleanResult result = Cleaner::clean(scanned, RemovalMode::permanent, guard, scannedAt, nothingRuns);

  EXPECT_EQ(result.failed.at(outside), "outside your home folder");
  // A path that has vanished is neither a failure nor a removal. That leaves five failures for
  // seven paths: outside, modified, replaced, the folder and held.
  EXPECT_FALSE(result.failed.contains(gone));
  EXPECT_EQ(result.failed.at(modified), "modified since the scan");
  EXPECT_EQ(result.failed.at(replaced), "replaced since the scan");
  EXPECT_EQ(result.failed.at(scannedFolder), "replaced since the scan");
  EXPECT_EQ(result.failed.at(held), "sh has files open here");
  EXPECT_EQ(result.removed, std::vector<std::string>{fine});
  EXPECT_EQ(result.failed.size(), 5u);
  for (const std::string& path : {outside, modified, replaced, scannedFolder, held, precious}) {
    EXPECT_TRUE(FS::exists(path)) << path;
  }
  EXPECT_FALSE(FS::exists(fine));
}

// Not knowing counts as in use: when the open-file check cannot be made, the path is refused. The
// path outside the home keeps its own reason, so that rule does not depend on the process listing.
TEST_F(CleanerTest, WithoutTheOpenFileListingNoPathIsRemoved) {
  const std::string outside = world.file("elsewhere/file");
  const std::string first = cache("first");
  const std::string second = cache("second");
  // The process folder cannot be listed, so nobody can tell which program holds what.
  const SystemPaths::Scope noProcesses({.proc = world.path("no-proc")});
  const CleanResult result = Cleaner::clean(item("cache/app", Safety::safe, {outside, first, second}),
                                            RemovalMode::permanent, guard, std::nullopt, nothingRuns);
  EXPECT_EQ(result.failed.at(outside), "outside your home folder");
  EXPECT_EQ(result.failed.at(first), "could not check whether a program is using it");
  EXPECT_EQ(result.failed.at(second), "could not check whether a program is using it");
  EXPECT_TRUE(result.removed.empty());
  EXPECT_TRUE(FS::exists(first) && FS::exists(second));
}

TEST_F(CleanerTest, AWholeItemRefusalTouchesNothingAndIsLoggedUnderTheItem) {
  const std::string path = cache("bin/tool");
  ProcessTable running;
  AgentProcess tool;
  tool.pid = 4242;
  tool.name = "tool";
  // The executable lies inside the folder that the item names, not at the item's path itself, so
  // the match has to cover everything below the folder.
  tool.executable = path;
  running.entries.push_back(tool);
  const CleanResult result =
      Cleaner::clean(item("cache/bin", Safety::safe, {home + "/Library/Caches/app/bin"}),
                     RemovalMode::automatic, guard, std::nullopt, running);
  // The failure is keyed by the item's id instead of a path. This is why the log line below shows
  // "cache/bin" twice: first as the item, then as the thing that failed.
  EXPECT_EQ(result.failed.at("cache/bin"), "a running executable uses this location");
  EXPECT_TRUE(result.removed.empty());
  EXPECT_TRUE(FS::exists(path));
  const auto logged = lines(logPath());
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(afterStamp(logged[0]), "failed cache/bin cache/bin: a running executable uses this location");
  // A disk-change line may or may not follow the failure, so the test accepts its absence but
  // allows nothing else in second place.
  if (logged.size() > 1) {
    EXPECT_TRUE(afterStamp(logged[1]).starts_with("disk-change cache/bin "));
  }
}

// One call can mix both outcomes: the file already in the Trash is deleted for good, while its
// neighbour is moved there.
TEST_F(CleanerTest, APathAlreadyInTheTrashIsDeletedAndLoggedAsDeleted) {
  const std::string inTrash = world.file("home/.local/share/Trash/files/old.log");
  const std::string other = cache("other");
  const CleanResult result = Cleaner::clean(item("cache/t", Safety::review, {inTrash, other}),
                                            RemovalMode::trash, guard, std::nullopt, nothingRuns);
  EXPECT_EQ(result.removed, (std::vector<std::string>{inTrash, other}));
  // `removed` holds both paths and `deleted` names the ones among them that did not go to the
  // Trash. The log uses this to write "delete" for the first path and "trash" for the second, in
  // the order of `removed`.
  EXPECT_EQ(result.deleted, std::vector<std::string>{inTrash});
  EXPECT_FALSE(FS::exists(inTrash));
  EXPECT_TRUE(FS::exists(testing::trashFiles() + "/other"));
  const auto logged = lines(logPath());
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(afterStamp(logged[0]), "delete cache/t " + inTrash);
  EXPECT_EQ(afterStamp(logged[1]), "trash cache/t " + other);
}

// Paths are removed first, then the commands run in order until one fails. Here `true` succeeds,
// `sh` exits with 2, and `touch` is never reached, yet the afterClean line still runs.
TEST_F(CleanerTest, CommandsStopAtTheFirstFailureAndAfterCleanLinesStillRun) {
  const std::string path = cache("with-commands", std::string(9000, 'c'));
  const std::string neverMade = world.path("never");
  // The space and the apostrophe make the name unusable in a shell line without quoting.
  // afterClean entries are shell lines, whereas commands are argument lists.
  const std::string afterMarker = world.path("after clean's marker");
  CleanItem tool = item("tool/cache", Safety::safe, {path});
  tool.bytes = 1'000'000;
  tool.commands =
      std::vector<std::vector<std::string>>{{"true"}, {"sh", "-c", "exit 2"}, {"touch", neverMade}};
  tool.afterClean = std::vector<std::string>{"touch " + Shell::quote(afterMarker)};
  // Has to be measured before the clean, because the file is gone afterwards. With an estimate of
  // 1,000,000 against a 9000-byte file, the two possible totals cannot be confused.
  const std::int64_t measured = FS::size(path, false, nullptr).bytes;
  const CleanResult result = Cleaner::clean(tool, RemovalMode::automatic, guard, std::nullopt, nothingRuns);
  EXPECT_EQ(result.removed, (std::vector<std::string>{path, "ran: true"}));
  // A command appears under its arguments joined by spaces, as the key in `failed` or after "ran:
  // " in `removed`.
  EXPECT_EQ(result.failed.at("sh -c exit 2"), "exit 2");
  EXPECT_EQ(result.bytes, measured) << "the scan's estimate counts only when every command ran";
  EXPECT_FALSE(FS::exists(neverMade));
  EXPECT_TRUE(FS::exists(afterMarker));
  EXPECT_FALSE(result.trashed);

  // The same item in trash mode is refused as a whole, under its id, since what a command removes
  // cannot be put in the Trash.
  CleanItem refused = tool;
  EXPECT_EQ(
      Cleaner::clean(refused, RemovalMode::trash, guard, std::nullopt, nothingRuns).failed.at("tool/cache"),
      "Tool-managed removal is permanent and cannot use the Trash");
}

// A package manager told to clean works on the home being cleaned: with that HOME and without
// the login's variables that would point it at the login's own folders.
TEST_F(CleanerTest, CommandsRunForTheHomeBeingCleaned) {
  const std::string record = world.path("environment");
  const testing::ScopedVariable loginCache("GOMODCACHE", world.folder("login/go/pkg/mod"));
  const testing::ScopedVariable loginConfig("XDG_CONFIG_HOME", world.folder("login/.config"));
  CleanItem tool = item("go-mod-cache", Safety::safe, {});
  // The variables are expanded by the `sh` that the command starts, so the record shows the
  // environment the command received. The expected line is the home followed by two empty fields.
  tool.commands = std::vector<std::vector<std::string>>{
      {"sh", "-c", "echo \"$HOME|$GOMODCACHE|$XDG_CONFIG_HOME\" > " + Shell::quote(record)}};
  const CleanResult result = Cleaner::clean(tool, RemovalMode::automatic, guard, std::nullopt, nothingRuns);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(lines(record), std::vector<std::string>{home + "||"});
}

TEST_F(CleanerTest, MeasuredCommandsCountWhatTheyFreed) {
  const std::string store = world.folder("home/Library/Caches/store");
  for (int i = 0; i < 3; ++i)
    world.file("home/Library/Caches/store/" + std::to_string(i), std::string(20000, 's'));
  CleanItem tool = item("tool/store", Safety::safe, {});
  tool.bytes = 1;
  tool.commands = std::vector<std::vector<std::string>>{{"find", store, "-type", "f", "-delete"}};
  tool.measure = std::vector<std::string>{store};
  const std::int64_t full = FS::size(store, false, nullptr).bytes;
  // What the folder measures once its files are gone: the full size less three equal files. If one
  // file measured 20480 bytes, the expected gain would be 61440, and any size counted for the
  // folder itself cancels out.
  const std::int64_t empty = full - 3 * FS::size(store + "/0", false, nullptr).bytes;
  const CleanResult result = Cleaner::clean(tool, RemovalMode::automatic, guard, std::nullopt, nothingRuns);
  EXPECT_EQ(result.removed, std::vector<std::string>{"ran: find " + store + " -type f -delete"});
  EXPECT_EQ(result.bytes, full - empty) << "the measured difference, not the scan's estimate of 1";
}

// The first process is named "node" and is recognised by its arguments; its eight-character id
// protects the matching file. The second is named "claude", but its seven-character id protects
// nothing, although it also occurs in both file names.
TEST_F(CleanerTest, SessionsThatAgentsResumeAreKept) {
  const std::string resumedPath = world.file("home/.claude/projects/app/chat-12345678.jsonl");
  const std::string shortID = world.file("home/.claude/projects/app/chat-1234567.jsonl");
  ProcessTable agents;
  AgentProcess claude;
  claude.pid = 77;
  claude.name = "node";
  claude.argv = {"/usr/local/bin/claude", "--resume", "12345678"};
  AgentProcess other;
  other.pid = 78;
  other.name = "claude";
  other.argv = {"claude", "--resume", "1234567"};
  agents.entries = {claude, other};
  CleanItem sessions = item("sessions/app", Safety::review, {resumedPath, shortID});
  sessions.category = CleanCategory::aiSessions;
  const CleanResult result = Cleaner::clean(sessions, RemovalMode::permanent, guard, std::nullopt, agents);
  EXPECT_EQ(result.failed.at(resumedPath), "this session is running");
  EXPECT_EQ(result.removed, std::vector<std::string>{shortID});
}

TEST_F(CleanerTest, ProjectOutputMustBelongToItsGroupAndBeUntracked) {
  const std::string group = world.folder("home/src/app");
  const std::string build = world.file("home/src/app/build/out.o");
  const std::string stray = world.file("home/src/other/build/out.o");
  CleanItem artifacts = item("project/app", Safety::safe, {stray, group + "/build"});
  artifacts.category = CleanCategory::projects;
  artifacts.group = group;
  // No hook is installed yet and the group folder is not a Git repository, so the status of the
  // build folder cannot be confirmed and it is refused. The stray path fails earlier, on its
  // location.
  CleanResult result = Cleaner::clean(artifacts, RemovalMode::permanent, guard, std::nullopt, nothingRuns);
  EXPECT_EQ(result.failed.at(stray), "project path does not match its group");
  EXPECT_EQ(result.failed.at(group + "/build"),
            "Git tracks this output, or its status could not be verified");

  RemovalHooks hooks;
  // Answers that none of the given outputs is protected. With that answer the build folder goes,
  // while the stray path still does not appear in `removed`.
  hooks.protectedArtifacts = [](const std::string&, const std::vector<std::string>&) {
    return std::set<std::string>{};
  };
  RemovalHooks::install(hooks);
  result = Cleaner::clean(artifacts, RemovalMode::permanent, guard, std::nullopt, nothingRuns);
  EXPECT_EQ(result.removed, std::vector<std::string>{group + "/build"});
  EXPECT_FALSE(FS::exists(build));
}

TEST_F(CleanerTest, CachesAreInvalidatedOnlyWhenSomethingWasRemoved) {
  ScanReport report;
  report.started = std::chrono::system_clock::now();
  ScanReportCache::save(report, home);
  std::vector<std::string> overviewHomes;
  RemovalHooks hooks;
  hooks.invalidateSpaceOverview = [&](const std::string& which, Date) { overviewHomes.push_back(which); };
  RemovalHooks::install(hooks);

  // The path never existed, so the result is empty on both sides. The saved report, the space
  // overview and the log must all stay as they were.
  const CleanResult vanished =
      Cleaner::clean(item("cache/none", Safety::safe, {home + "/Library/Caches/app/none"}),
                     RemovalMode::automatic, guard, std::nullopt, nothingRuns);
  EXPECT_TRUE(vanished.removed.empty() && vanished.failed.empty());
  EXPECT_TRUE(FS::exists(ScanReportCache::url(home)));
  EXPECT_FALSE(FS::exists(logPath())) << "nothing to say, nothing written";
  EXPECT_TRUE(overviewHomes.empty());

  // The contrast to the call above: one real removal drops the saved report and calls the hook
  // once, with the home that was cleaned.
  const CleanResult removed = Cleaner::clean(item("cache/one", Safety::safe, {cache("one")}),
                                             RemovalMode::automatic, guard, std::nullopt, nothingRuns);
  EXPECT_FALSE(FS::exists(ScanReportCache::url(home)));
  EXPECT_EQ(overviewHomes, std::vector<std::string>{home});
  ASSERT_TRUE(removed.spaceObservation);
  ASSERT_TRUE(removed.spaceObservation->before);
}

TEST(CleanerLog, FieldsAreEscapedSoEveryEntryIsOneLine) {
  TempTree world;
  const std::string log = world.path("logs/clean.log");
  CleanResult result("x", false);
  // The first name carries a line break followed by what looks like a complete log entry; written
  // raw, it would forge a second line. Backslashes are doubled so that a literal "\n" in a name
  // stays distinct from an escaped line break.
  result.removed = {"/h/evil\n2026-01-01T00:00:00Z delete x /etc/passwd", "/h/back\\slash"};
  result.failed["/h/tab\there"] = "reason\rwith return";
  result.spaceObservation = DiskSpaceObservation{};
  result.spaceObservation->availableChangeBytes = -42;
  CleanItem item;
  item.id = "x";
  Cleaner::log(result, item, log);
  const auto logged = lines(log);
  // Two removals, one failure and one disk-change line, in that order. The result was built with
  // `trashed` false, so removals read "delete".
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(afterStamp(logged[0]), "delete x /h/evil\\n2026-01-01T00:00:00Z delete x /etc/passwd");
  EXPECT_EQ(afterStamp(logged[1]), "delete x /h/back\\\\slash");
  EXPECT_EQ(afterStamp(logged[2]), "failed x /h/tab\\there: reason\\rwith return");
  EXPECT_EQ(afterStamp(logged[3]), "disk-change x -42 bytes (includes other disk activity)");

  // A disk observation alone is not worth an entry: with nothing removed and nothing failed, the
  // log stays at four lines.
  CleanResult empty("y", true);
  empty.spaceObservation = result.spaceObservation;
  Cleaner::log(empty, item, log);
  EXPECT_EQ(lines(log).size(), 4u);
}

TEST(CleanerLog, ConcurrentWritersNeverMixTheirLines) {
  TempTree world;
  const std::string log = world.path("clean.log");
  constexpr int writers = 8;
  constexpr int perWriter = 150;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    // `w` is captured by value because the loop changes it while threads are starting. The other
    // captures are references, which hold because the threads are joined before the function
    // returns.
    threads.emplace_back([&, w] {
      CleanItem item;
      item.id = "writer" + std::to_string(w);
      for (int i = 0; i < perWriter; ++i) {
        CleanResult result(item.id, true);
        // A long run of one letter per writer, 'a' for writer0 and 'b' for writer1, makes any
        // foreign fragment inside a line visible.
        result.removed = {"/h/" + std::string(300, static_cast<char>('a' + w)) + std::to_string(i)};
        Cleaner::log(result, item, log);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto logged = lines(log);
  ASSERT_EQ(logged.size(), static_cast<size_t>(writers * perWriter));
  for (const std::string& line : logged) {
    const std::string rest = afterStamp(line);
    ASSERT_TRUE(rest.starts_with("trash writer")) << line;
    // In "trash writer3 /h/ddd..." the digit is at index 12, the path starts at 14 and the letters
    // at 17, so '3' gives 'd'. These offsets need single-digit writer numbers, so `writers` must
    // not exceed 10.
    const char letter = static_cast<char>('a' + (rest[12] - '0'));
    EXPECT_EQ(rest.substr(14, 3), "/h/");
    EXPECT_EQ(rest.substr(17, 300), std::string(300, letter));
  }
}

}  // namespace
}  // namespace ostrel

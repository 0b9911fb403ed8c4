/*
 * Checks process listing, usage, details and identity, first against a fixed process folder whose
 * few processes each carry one oddity, so that expected values can be exact. The tests share that
 * folder without changing it: 4242 is the ordinary process, 5000 and 5001 lack a readable
 * executable, 6000 and 7000 cannot be listed. Name matching and agent folders are then checked on
 * tables filled by hand, which need no process files. The last two tests read the machine's own
 * processes, one of them from a forked child without root's rights.
 */
#include "AgentCore/Processes/ProcessTable.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "../Support/Fixtures.h"
#include "Support/BuildPaths.h"

namespace ostrel {
namespace {

using testing::fixtureBoot;
using testing::fixtureNow;
using testing::fixtureProc;

// The pointer leads into the table's own entries, so the table must outlive it; null means the pid
// was not listed.
const AgentProcess* find(const ProcessTable& table, int32_t pid) {
  const auto found = std::find_if(table.entries.begin(), table.entries.end(),
                                  [&](const AgentProcess& process) { return process.pid == pid; });
  return found == table.entries.end() ? nullptr : &*found;
}

// Sorted, so that a comparison does not depend on the order in which the folder was listed.
std::vector<int32_t> pids(const ProcessTable& table) {
  std::vector<int32_t> list;
  for (const auto& entry : table.entries) list.push_back(entry.pid);
  std::sort(list.begin(), list.end());
  return list;
}

// The kernel puts the name in parentheses inside "stat". This one holds ")" itself, so a reader
// that stopped at the first one would cut the name at "tmux: a" and shift every later field.
TEST(ProcessTable, ReadsAProcessWhoseNameHoldsSpacesAndParentheses) {
  const auto table = ProcessTable::current({.uid = 1000}, fixtureProc());
  const AgentProcess* tmux = find(table, 4242);
  ASSERT_NE(tmux, nullptr);
  EXPECT_EQ(tmux->ppid, 1);
  EXPECT_EQ(tmux->uid, 1000u);
  EXPECT_EQ(tmux->name, "tmux: a) (b)");
  EXPECT_EQ(tmux->argv, (std::vector<std::string>{"tmux", "new-session", "-s", "work"}));
  EXPECT_EQ(tmux->args(), "tmux new-session -s work");
  EXPECT_EQ(tmux->executable, "/usr/bin/tmux");
  EXPECT_FALSE(tmux->executableFromArgv);
  EXPECT_EQ(tmux->cwd, "/home/u/project");
  // The start is tick 12345, at 100 ticks a second 123.45 s after boot, so the fixture's clock
  // stands at 133.45 s.
  EXPECT_NEAR(tmux->elapsed, 10, 1e-6);
  EXPECT_NEAR(tmux->cpu, 20, 1e-6);  // 2 s of CPU in 10 s
  EXPECT_EQ(tmux->rssKB, 5120);
  EXPECT_EQ(tmux->footprintKB, 2048 + 512);
}

TEST(ProcessTable, ListsTheEffectiveUserAndSkipsVanishedAndMalformedProcesses) {
  // 6000 has no stat (ended while listed), 7000 a cut-off one; 5000's real user is 1000 but its
  // effective user is root.
  EXPECT_EQ(pids(ProcessTable::current({.uid = 1000}, fixtureProc())), (std::vector<int32_t>{4242, 8000}));
  EXPECT_EQ(pids(ProcessTable::current({.uid = 0}, fixtureProc())), (std::vector<int32_t>{5000, 5001}));
  EXPECT_EQ(pids(ProcessTable::current({.uid = std::nullopt}, fixtureProc())),
            (std::vector<int32_t>{4242, 5000, 5001, 8000}));
  // A process folder that cannot be listed gives an empty table, not an error.
  ProcFS missing = fixtureProc();
  missing.root += "/nonexistent";
  EXPECT_TRUE(ProcessTable::current({.uid = std::nullopt}, missing).entries.empty());
}

// 5000 has no readable executable link but an absolute first argument, which is taken and marked
// by executableFromArgv. 5001 has no arguments at all, so its executable stays empty and args()
// gives the name instead.
TEST(ProcessTable, FallsBackToAnAbsoluteFirstArgumentOnly) {
  const auto table = ProcessTable::current({.uid = 0}, fixtureProc());
  const AgentProcess* worker = find(table, 5000);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->executable, "/opt/tool/bin/worker");
  EXPECT_TRUE(worker->executableFromArgv);
  EXPECT_EQ(worker->argv.at(1), "--name=caf\xEF\xBF\xBD");  // invalid UTF-8 repaired
  EXPECT_EQ(worker->cwd, std::nullopt);
  const AgentProcess* thread = find(table, 5001);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->executable, std::nullopt);
  EXPECT_FALSE(thread->executableFromArgv);
  EXPECT_TRUE(thread->argv.empty());
  EXPECT_EQ(thread->args(), "kworker/0:1-events");
  EXPECT_EQ(thread->rssKB, 0);
  EXPECT_EQ(thread->footprintKB, 0);
}

TEST(ProcessTable, LeavesCpuAtZeroWhenNotMeasured) {
  const auto table = ProcessTable::current({.uid = std::nullopt, .cpu = false}, fixtureProc());
  ASSERT_FALSE(table.entries.empty());
  for (const auto& entry : table.entries) EXPECT_EQ(entry.cpu, 0) << entry.pid;
}

TEST(ProcessTable, UsageCountsCpuTimeInNanosecondsOfTheClockTick) {
  struct Row {
    long ticksPerSecond;
    uint64_t nanos;
  };
  // 4242 has used 200 ticks.
  for (const Row row : {Row{100, 2'000'000'000}, Row{1'000'000'000, 200}, Row{3, 66'666'666'666}}) {
    // At 3 ticks a second, 200 ticks are 66.67 s, cut to whole nanoseconds. Rounding the length of
    // one tick first would give 333'333'333 * 200 = 66'666'666'600 and fail the last row.
    const auto list = ProcessTable::usage(1000, fixtureProc(row.ticksPerSecond));
    ASSERT_EQ(list.size(), 2u);
    const auto tmux =
        std::find_if(list.begin(), list.end(), [](const ProcessUsage& u) { return u.pid == 4242; });
    ASSERT_NE(tmux, list.end());
    // The start stays in clock ticks, as the listing read it.
    EXPECT_EQ(*tmux, (ProcessUsage{4242, 1, 1000, "tmux: a) (b)", row.nanos, 2560, 12345, 5120}))
        << row.ticksPerSecond;
  }
  EXPECT_EQ(ProcessTable::usage(std::nullopt, fixtureProc()).size(), 4u);
}

TEST(ProcessTable, DetailsOfOneProcess) {
  EXPECT_EQ(ProcessTable::details(4242, fixtureProc()),
            (ProcessDetails{"/usr/bin/tmux", {"tmux", "new-session", "-s", "work"}, "/home/u/project"}));
  // Details accept the path from the arguments, as the listing does; the identity of the same
  // process, tested below, does not.
  EXPECT_EQ(ProcessTable::details(5000, fixtureProc()).executable, "/opt/tool/bin/worker");
  EXPECT_EQ(ProcessTable::details(6000, fixtureProc()), ProcessDetails{});
  EXPECT_EQ(ProcessTable::details(99999, fixtureProc()), ProcessDetails{});
}

// An identity is given only when the executable was read from the process's link. Arguments are
// text the process can rewrite, so they cannot vouch for which program it is.
TEST(ProcessTable, IdentityNeedsAStartAndAnExecutable) {
  const auto identity = ProcessTable::identity(4242, fixtureProc());
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(*identity, (ProcessIdentity{4242, 1000, dateFromSeconds(fixtureBoot + 123.45), "/usr/bin/tmux"}));
  EXPECT_EQ(ProcessTable::started(4242, fixtureProc()), identity->started);
  EXPECT_EQ(ProcessTable::identity(5000, fixtureProc()), std::nullopt);  // executable unreadable
  EXPECT_EQ(ProcessTable::identity(6000, fixtureProc()), std::nullopt);
  // 0 and -1 name no single process: kill(), for one, takes them as the caller's process group and
  // as every process it may signal.
  EXPECT_EQ(ProcessTable::identity(0, fixtureProc()), std::nullopt);
  EXPECT_EQ(ProcessTable::identity(-1, fixtureProc()), std::nullopt);
  EXPECT_EQ(ProcessTable::residentKB(4242, fixtureProc()), 5120);
  // 0 also stands for a process that is gone, so a caller cannot tell it from one without resident
  // memory, such as 5001.
  EXPECT_EQ(ProcessTable::residentKB(6000, fixtureProc()), 0);

  // From a listing: the same identity while the pid names the listed process, none once it
  // names one that started at another time (the pid was reused).
  const auto usage = ProcessTable::usage(1000, fixtureProc());
  const auto listed =
      std::find_if(usage.begin(), usage.end(), [](const ProcessUsage& u) { return u.pid == 4242; });
  ASSERT_NE(listed, usage.end());
  EXPECT_EQ(ProcessTable::identity(*listed, fixtureProc()), identity);
  auto reused = *listed;
  // One tick, 10 ms here, is enough to make it another process: the start is compared in ticks,
  // exactly.
  reused.startTicks += 1;
  EXPECT_EQ(ProcessTable::identity(reused, fixtureProc()), std::nullopt);
  reused.pid = 6000;
  EXPECT_EQ(ProcessTable::identity(reused, fixtureProc()), std::nullopt);
}

TEST(ProcessTable, IdentityTravelsAsJsonAndRefusesInexactNumbers) {
  const ProcessIdentity identity{4242, 1000, dateFromSeconds(1765000123.45), "/usr/bin/tmux"};
  const nlohmann::json json = identity;
  EXPECT_EQ(json.get<ProcessIdentity>(), identity);
  auto reused = identity;
  // Same pid, user and executable, started 76.55 s later: the start alone must tell the two apart.
  reused.started = dateFromSeconds(1765000200);
  EXPECT_NE(reused, identity);
  // A plain conversion to 32 bits would accept the numbers with another value: 12.5 becomes 12,
  // 4294967296 (2^32) becomes 0 and -2147483649 wraps to 2147483647. Each would then name a
  // process nobody meant.
  for (const char* pid : {"12.5", "4294967296", "-2147483649", "\"12\""}) {
    auto bad = json;
    bad["pid"] = nlohmann::json::parse(pid);
    EXPECT_THROW(bad.get<ProcessIdentity>(), nlohmann::json::exception) << pid;
  }
}

AgentProcess process(std::string name, std::optional<std::string> executable,
                     std::vector<std::string> argv = {}, std::optional<std::string> cwd = std::nullopt) {
  AgentProcess entry;
  entry.name = std::move(name);
  entry.executable = std::move(executable);
  entry.argv = std::move(argv);
  entry.cwd = std::move(cwd);
  return entry;
}

TEST(ProcessTable, RunningMatchesBundlesByFolderAndToolsByName) {
  ProcessTable table;
  table.entries = {
      process("LM Studio Helper", "/Applications/LM Studio.app/Contents/Helpers/worker"),
      process("ollama", "/usr/local/bin/ollama"),
      process("Ollama", "/usr/bin/Ollama"),
      process("lm studio", "/Applications/LM Studio.app/Contents/MacOS/LM Studio"),
      process("Docker", std::nullopt),
  };
  // The fourth entry matches, by the program in the bundle's Contents/MacOS. The answer is spelled
  // "LM Studio" although that process calls itself "lm studio".
  EXPECT_EQ(table.running({"LM Studio"}), "LM Studio");
  EXPECT_EQ(table.running({"ollama"}), "ollama");
  EXPECT_EQ(table.running({"OLLAMA"}), std::nullopt);  // a plain tool must match its name exactly
  EXPECT_EQ(table.running({"docker"}), "Docker");      // no executable: case-insensitive name
  EXPECT_EQ(table.running({"Zed", "ollama"}), "ollama");
  EXPECT_EQ(table.running({}), std::nullopt);

  ProcessTable helpersOnly;
  // A helper can run without its application, so a program elsewhere in the bundle does not count.
  helpersOnly.entries = {process("worker", "/Applications/LM Studio.app/Contents/Helpers/worker")};
  EXPECT_EQ(helpersOnly.running({"LM Studio"}), std::nullopt);
}

// node counts by the last part of its first argument, Codex by its name in any case, python3 by
// the aider folder in its executable's path. gemini, working in "/", and opencode, with no known
// folder, add nothing; vim is no agent.
TEST(ProcessTable, AgentDirectoriesCountNameArgumentOrExecutable) {
  ProcessTable table;
  table.entries = {
      process("node", "/usr/bin/node", {"/home/u/.local/bin/claude", "--resume"}, "/home/u/app"),
      process("Codex", std::nullopt, {}, "/home/u/lib"),
      process("python3", "/opt/aider/bin/python3", {"python3"}, "/home/u/tool"),
      process("gemini", "/usr/bin/gemini", {}, "/"),
      process("opencode", "/usr/bin/opencode", {}, std::nullopt),
      process("vim", "/usr/bin/vim", {"vim"}, "/home/u/notes"),
  };
  EXPECT_EQ(table.agentDirectories(), (std::set<std::string>{"/home/u/app", "/home/u/lib", "/home/u/tool"}));
}

TEST(ProcessTable, FindsItselfOnTheLiveSystem) {
  const auto table = ProcessTable::current();
  const AgentProcess* self = find(table, ::getpid());
  ASSERT_NE(self, nullptr);
  // The kernel's executable link gives the resolved path, so a build folder reached through a
  // symbolic link must be resolved before comparing.
  const std::string binary =
      std::filesystem::canonical(std::string(OSTREL_BINARY_DIR) + "/Tests/AgentCoreTests/AgentCoreTests");
  EXPECT_EQ(self->executable, binary);
  EXPECT_FALSE(self->executableFromArgv);
  // GoogleTest keeps the arguments as they were before it removed its own flags, which is what the
  // kernel still shows.
  EXPECT_EQ(self->argv, ::testing::internal::GetArgvs());
  EXPECT_EQ(self->cwd, std::filesystem::current_path().native());
  EXPECT_EQ(self->ppid, ::getppid());
  EXPECT_EQ(self->uid, ::geteuid());
  // The kernel keeps at most 15 characters of a name; this one has 14 and arrives whole.
  EXPECT_EQ(self->name, "AgentCoreTests");
  EXPECT_GT(self->rssKB, 0);
  EXPECT_GT(self->footprintKB, 0);
  EXPECT_GE(self->elapsed, 0);
  EXPECT_EQ(find(table, 0), nullptr);

  const auto first = ProcessTable::identity(::getpid());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->executable, binary);
  // Two readings must agree to the last digit, or a process would stop matching its own stored
  // identity.
  EXPECT_EQ(ProcessTable::identity(::getpid()), first);
  EXPECT_EQ(ProcessTable::identity(std::numeric_limits<int32_t>::max()), std::nullopt);
  const auto usage = ProcessTable::usage(::geteuid());
  EXPECT_TRUE(
      std::any_of(usage.begin(), usage.end(), [](const ProcessUsage& u) { return u.pid == ::getpid(); }));
}

TEST(ProcessTable, AnotherUsersProcessKeepsItsListingFieldsWithoutItsPaths) {
  // Run the listing as a user that may not look into root's pid 1 (as root, drop privileges in
  // a child first).
  const auto init = ProcessTable::current({.uid = std::nullopt, .cpu = false});
  const AgentProcess* first = find(init, 1);
  if (first == nullptr || (::geteuid() != 0 && first->uid == ::geteuid())) GTEST_SKIP() << "pid 1 is ours";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is given up, the process may no longer change its group.
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      _exit(2);
    const auto table = ProcessTable::current({.uid = std::nullopt});
    const auto found = std::find_if(table.entries.begin(), table.entries.end(),
                                    [](const AgentProcess& p) { return p.pid == 1; });
    if (found == table.entries.end()) _exit(3);
    // The child reports by exit code, a different one for each failed check, because a GoogleTest
    // failure recorded here would stay in the child's copy of the memory.
    if (found->name.empty() || found->uid == ::geteuid()) _exit(4);
    if (found->cwd.has_value() || ProcessTable::pidPath(1).has_value()) _exit(5);
    // An executable is allowed here only if it came from the arguments, which other users may
    // normally read, unlike the link.
    if (found->executable.has_value() && !found->executableFromArgv) _exit(6);
    if (ProcessTable::identity(1).has_value()) _exit(7);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ostrel

#include "AgentCore/Processes/ProcessWalk.h"

#include "AgentCore/Processes/SharedProcessWalk.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "Platform/Process/PidListing.h"
#include "Support/TemporaryFolder.h"
#include "Support/WaitingChild.h"

namespace ostrel {
namespace {

// A process file system in a temporary folder that a test changes between walks: "<pid>/stat",
// "status", "statm" (4 KiB pages), "cmdline" and the "exe" and "cwd" links, the boot time in
// "stat" and the swap figures in "meminfo".
class ChangingProcTree {
 public:
  struct Process {
    int32_t pid = 0;
    uint32_t uid = 1000;
    std::string name = {};
    uint64_t startTicks = 100;
    uint64_t cpuTicks = 0;
    int64_t residentKB = 8000;
    int64_t anonymousKB = 6000;
    int64_t swappedKB = 0;
    uint64_t faults = 0;  // minor page faults
    std::vector<std::string> argv = {};
    std::optional<std::string> exe = std::nullopt;
    std::optional<std::string> cwd = std::nullopt;
  };

  ChangingProcTree() {
    folder_.write("proc/stat", "cpu  1 2 3 4\nbtime 1765000000\n");
    setSwap(0, 0);
  }

  ProcFS proc() const {
    return ProcFS{(folder_.path() / "proc").string(), 100, [] { return 1765000500.0; }, 4};
  }

  void put(const Process& p) {
    remove(p.pid);
    const std::string at = "proc/" + std::to_string(p.pid) + "/";
    folder_.write(at + "stat", std::to_string(p.pid) + " (" + p.name + ") S 1 1 1 0 -1 0 " +
                                   std::to_string(p.faults) + " 0 0 0 " + std::to_string(p.cpuTicks) +
                                   " 0 0 0 20 0 1 0 " + std::to_string(p.startTicks) + " 90000 " +
                                   std::to_string(p.residentKB / 4) + "\n");
    const std::string uid = std::to_string(p.uid);
    folder_.write(at + "status", "Name:\t" + p.name + "\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" +
                                     uid + "\nVmRSS:\t" + std::to_string(p.residentKB) + " kB\nRssAnon:\t" +
                                     std::to_string(p.anonymousKB) + " kB\nVmSwap:\t" +
                                     std::to_string(p.swappedKB) + " kB\n");
    folder_.write(at + "statm", "90000 " + std::to_string(p.residentKB / 4) + " " +
                                    std::to_string((p.residentKB - p.anonymousKB) / 4) + " 100 0 5000 0\n");
    std::string cmdline;
    for (const auto& argument : p.argv) cmdline += argument + '\0';
    folder_.write(at + "cmdline", cmdline);
    if (p.exe) std::filesystem::create_symlink(*p.exe, folder_.path() / (at + "exe"));
    if (p.cwd) std::filesystem::create_symlink(*p.cwd, folder_.path() / (at + "cwd"));
  }

  void remove(int32_t pid) { std::filesystem::remove_all(folder_.path() / "proc" / std::to_string(pid)); }
  void removeFile(int32_t pid, const std::string& leaf) {
    std::filesystem::remove(folder_.path() / "proc" / std::to_string(pid) / leaf);
  }
  void setLoadavg(const std::string& line) { folder_.write("proc/loadavg", line); }
  void setSwap(int64_t totalKB, int64_t freeKB) {
    folder_.write("proc/meminfo", "MemTotal:       16000000 kB\nSwapTotal:      " + std::to_string(totalKB) +
                                      " kB\nSwapFree:       " + std::to_string(freeKB) + " kB\n");
  }

 private:
  testing::TemporaryFolder folder_;
};

using Process = ChangingProcTree::Process;

// Each change below, a walk that remembers gives exactly what a full reading of the table gives:
// the same processes, users, names, sizes, CPU times, arguments, executables and folders.
TEST(ProcessWalk, GivesWhatAFullReadingGivesAsProcessesComeGoAndChange) {
  ChangingProcTree tree;
  Process editor{.pid = 10,
                 .name = "editor",
                 .cpuTicks = 50,
                 .argv = {"/opt/editor/bin/editor", "--wait"},
                 .exe = "/opt/editor/bin/editor",
                 .cwd = "/home/u/a"};
  Process daemon{
      .pid = 11, .uid = 0, .name = "daemon", .argv = {"/usr/sbin/daemon"}, .exe = "/usr/sbin/daemon"};
  // A browser helper whose executable cannot be read, with its arguments rewritten into one text.
  Process helper{.pid = 12,
                 .name = "chromium",
                 .argv = {"/usr/lib/chromium/chromium --type=renderer "
                          "--enable-crash-reporter=,built on Debian GNU/Linux 12"}};
  for (const auto& process : {editor, daemon, helper}) tree.put(process);

  ProcessWalk walk(tree.proc());
  const auto expectSame = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const std::optional<uint32_t> uid : {std::optional<uint32_t>(1000), std::optional<uint32_t>()}) {
      for (const bool cpu : {false, true}) {
        for (const bool folders : {false, true}) {
          const ProcessTable::Options options{.uid = uid, .cpu = cpu, .folders = folders};
          const auto entries = walk.table(options).entries;
          EXPECT_EQ(entries, ProcessTable::current(options, tree.proc()).entries);
          if (!folders) {
            EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.cwd; }));
          }
        }
      }
      EXPECT_EQ(walk.usage({.uid = uid}), ProcessTable::usage(uid, tree.proc()));
    }
    for (const auto& listed : ProcessTable::usage(std::nullopt, tree.proc()))
      EXPECT_EQ(walk.details(listed), ProcessTable::details(listed.pid, tree.proc())) << listed.pid;
  };

  expectSame("first walk");
  const auto helperEntry = ProcessTable::current({.uid = 1000}, tree.proc()).entries.back();
  EXPECT_EQ(helperEntry.executable, "/usr/lib/chromium/chromium") << "the rewritten text's program";
  EXPECT_TRUE(helperEntry.executableFromArgv);

  editor.cpuTicks = 90;
  editor.residentKB = 12000;
  editor.anonymousKB = 9000;
  editor.cwd = "/home/u/b";
  tree.put(editor);
  expectSame("a process grew, worked and changed folder");

  tree.remove(11);
  tree.put(Process{.pid = 13,
                   .name = "node",
                   .startTicks = 400,
                   .argv = {"node", "/srv/api/index.js"},
                   .exe = "/usr/bin/node",
                   .cwd = "/srv/api"});
  expectSame("one process ended and another started");

  tree.put(Process{.pid = 10,
                   .uid = 0,
                   .name = "editor",
                   .startTicks = 450,
                   .argv = {"/usr/sbin/editor"},
                   .exe = "/usr/sbin/editor"});
  tree.put(Process{.pid = 13,
                   .name = "python3",
                   .startTicks = 400,
                   .argv = {"python3", "-m", "http.server"},
                   .exe = "/usr/bin/python3.11",
                   .cwd = "/srv/api"});
  expectSame("a pid was reused by another user's process, and a process started another program");

  tree.setSwap(1'000'000, 900'000);
  tree.put(Process{.pid = 13,
                   .name = "python3",
                   .startTicks = 400,
                   .residentKB = 4000,
                   .anonymousKB = 3000,
                   .swappedKB = 2500,
                   .argv = {"python3", "-m", "http.server"},
                   .exe = "/usr/bin/python3.11",
                   .cwd = "/srv/api"});
  expectSame("some memory was swapped out");
}

// A known process's sizes are read again only when "stat" shows it took a page or its resident
// size changed, or when swap came into or out of use; otherwise they are what was last read.
TEST(ProcessWalk, MeasuresAgainOnlyAProcessThatTookPagesOrChangedSize) {
  ChangingProcTree tree;
  Process editor{.pid = 10, .name = "editor", .residentKB = 8000, .anonymousKB = 6000};
  tree.put(editor);
  ProcessWalk walk(tree.proc());
  using Sizes = std::pair<int64_t, int64_t>;  // resident, footprint
  const auto sizesNow = [&] {
    const auto listed = walk.usage({.uid = 1000});
    EXPECT_EQ(listed.size(), 1u);
    return listed.empty() ? Sizes() : Sizes(listed[0].residentKB, listed[0].footprintKB);
  };
  EXPECT_EQ(sizesNow(), Sizes(8000, 6000)) << "new: read in full";
  EXPECT_EQ(sizesNow(), Sizes(8000, 6000)) << "measured from statm";

  struct Change {
    const char* what;
    std::function<void(Process&)> change;
    bool swap = false;
  };
  const Change changes[] = {
      {"took pages", [](Process& p) { p.faults += 5; }},
      {"gave memory back", [](Process& p) { p.residentKB -= 400; }},
      {"swap came into use", [](Process&) {}, true},
  };
  for (const Change& step : changes) {
    SCOPED_TRACE(step.what);
    // Without a change in "stat", sizes that are no longer there to read are not read.
    editor.anonymousKB -= 100;
    tree.put(editor);
    tree.removeFile(10, "statm");
    tree.removeFile(10, "status");
    const auto before = sizesNow();
    EXPECT_EQ(before.first, editor.residentKB);
    EXPECT_EQ(before.second, editor.anonymousKB + 100);
    step.change(editor);
    tree.put(editor);
    if (step.swap) tree.setSwap(1'000'000, 900'000);
    EXPECT_EQ(sizesNow(), Sizes(editor.residentKB, editor.anonymousKB));
  }
}

// After the first walk a known process costs its "stat" and "statm": its user, arguments and
// executable are remembered. A pid that names a process started later is read afresh.
TEST(ProcessWalk, ReadsOnlyWhatChangesOfAProcessItKnows) {
  ChangingProcTree tree;
  Process editor{.pid = 10,
                 .name = "editor",
                 .argv = {"/opt/editor/bin/editor"},
                 .exe = "/opt/editor/bin/editor",
                 .cwd = "/home/u/a"};
  Process daemon{.pid = 11, .uid = 0, .name = "daemon", .residentKB = 40000, .anonymousKB = 30000};
  tree.put(editor);
  tree.put(daemon);
  ProcessWalk walk(tree.proc());
  const auto first = walk.table({.uid = 1000});
  ASSERT_EQ(first.entries.size(), 1u);

  editor.residentKB = 20000;
  editor.anonymousKB = 16000;
  tree.put(editor);
  for (const char* leaf : {"status", "cmdline", "exe"}) tree.removeFile(10, leaf);
  EXPECT_TRUE(ProcessTable::current({.uid = 1000}, tree.proc()).entries.empty())
      << "a full reading needs status";
  const auto second = walk.table({.uid = 1000});
  ASSERT_EQ(second.entries.size(), 1u);
  const AgentProcess& known = second.entries.front();
  EXPECT_EQ(known.uid, 1000u);
  EXPECT_EQ(known.argv, first.entries.front().argv);
  EXPECT_EQ(known.executable, "/opt/editor/bin/editor");
  EXPECT_EQ(known.rssKB, 20000) << "sizes are read at every walk";
  EXPECT_EQ(known.footprintKB, 16000);

  // Other users' processes are listed without their sizes when only the user's are measured.
  const auto usage = walk.usage({.uid = std::nullopt, .measured = 1000});
  ASSERT_EQ(usage.size(), 2u);
  const auto other =
      std::find_if(usage.begin(), usage.end(), [](const ProcessUsage& u) { return u.pid == 11; });
  ASSERT_NE(other, usage.end());
  EXPECT_EQ(other->uid, 0u);
  EXPECT_EQ(other->residentKB, 0);
  EXPECT_EQ(other->footprintKB, 0);

  // The same pid, started later: nothing of the old process is taken for it, and without its
  // status it cannot be read.
  tree.put(Process{.pid = 10, .name = "editor", .startTicks = 900});
  tree.removeFile(10, "status");
  EXPECT_TRUE(walk.table({.uid = 1000}).entries.empty());
  ProcessUsage reused;
  reused.pid = 10;
  reused.name = "editor";
  reused.startTicks = 900;
  EXPECT_EQ(walk.details(reused), ProcessDetails{});
}

// A process's working folder is kept while its CPU time stands still (a sleeping process cannot
// change it) and read again once the process ran, once the pid names a process started later,
// and once the kept folder is ProcessWalk::folderWalks walks old.
TEST(ProcessWalk, KeepsTheFolderOfAProcessThatDidNotRun) {
  ChangingProcTree tree;
  Process shell{.pid = 10, .name = "zsh", .cpuTicks = 5, .argv = {"zsh"}, .cwd = "/home/u/a"};
  tree.put(shell);
  ProcessWalk walk(tree.proc());
  const auto folderNow = [&](bool table) -> std::optional<std::string> {
    if (table) {
      const auto entries = walk.table({.uid = 1000}).entries;
      return entries.size() == 1 ? entries.front().cwd : std::optional<std::string>("(not listed)");
    }
    const auto usage = walk.usage({.uid = 1000});
    return usage.size() == 1 ? walk.folder(10) : std::optional<std::string>("(not listed)");
  };
  for (const bool table : {true, false}) {
    SCOPED_TRACE(table ? "table" : "usage and folder");
    shell.cwd = "/home/u/a";
    shell.startTicks = table ? 100 : 200;
    tree.put(shell);
    EXPECT_EQ(folderNow(table), "/home/u/a");

    // Changed behind the walk's back with no CPU time spent (no process can): the kept folder.
    tree.removeFile(10, "cwd");
    EXPECT_EQ(folderNow(table), "/home/u/a");

    shell.cpuTicks += 1;
    shell.cwd = "/home/u/b";
    tree.put(shell);
    EXPECT_EQ(folderNow(table), "/home/u/b") << "it ran and changed its folder";

    // The pid names another process now, with the same CPU time: nothing of the old one is taken.
    shell.startTicks += 50;
    shell.cwd = "/srv/c";
    tree.put(shell);
    EXPECT_EQ(folderNow(table), "/srv/c");

    // A run shorter than a clock tick leaves the CPU time as it was: a kept folder is read again
    // once it is old enough.
    shell.cwd = "/srv/d";
    tree.put(shell);
    std::optional<std::string> seen;
    for (uint64_t at = 0; at < ProcessWalk::folderWalks && seen != "/srv/d"; ++at) seen = folderNow(table);
    EXPECT_EQ(seen, "/srv/d");
  }
  // A pid no walk listed is read as it is.
  tree.put(Process{.pid = 20, .name = "sh", .cwd = "/tmp/e"});
  EXPECT_EQ(walk.folder(20), "/tmp/e");
}

// A reader that takes another's recent walk lists what that walk found, with the sizes and files
// it reads as its own walk would; a walk older than it accepts is made anew.
TEST(ProcessWalk, TakesAnothersRecentWalkAsItsOwn) {
  ChangingProcTree tree;
  Process editor{.pid = 10, .name = "editor", .cpuTicks = 50, .argv = {"editor"}, .exe = "/opt/editor",
                 .cwd = "/home/u/a"};
  Process daemon{.pid = 11, .uid = 0, .name = "daemon", .argv = {"/usr/sbin/daemon"}};
  tree.put(editor);
  tree.put(daemon);
  double now = 1765000500.0;
  ProcFS proc = tree.proc();
  proc.now = [&] { return now; };
  ProcessWalk shared(proc);
  const ProcessTable::Options options{.uid = 1000, .cpu = false};

  // The other reader walks every process, measuring this user's.
  shared.usage({.uid = std::nullopt, .measured = 1000});
  now += 3.0;
  const auto before = ProcessTable::current(options, proc).entries;
  Process newcomer{.pid = 12, .name = "newcomer", .argv = {"newcomer"}};
  tree.put(newcomer);
  EXPECT_EQ(shared.table(options, 3.5).entries, before) << "the walk of 3 s ago serves";

  now += 1.0;
  EXPECT_EQ(shared.table(options, 3.5).entries, ProcessTable::current(options, proc).entries)
      << "older than accepted: walked again, the new process listed";
  ASSERT_EQ(shared.table(options, 3.5).entries.size(), 2u);

  // The sizes of a listed process are read as its own walk reads them: after it took pages.
  editor.faults = 40;
  editor.residentKB = 16000;
  editor.anonymousKB = 12000;
  tree.put(editor);
  shared.usage({.uid = std::nullopt, .measured = 1000});
  now += 1.0;
  EXPECT_EQ(shared.table(options, 3.5).entries, ProcessTable::current(options, proc).entries);
}

// The "stat" files of the live process file system that this program holds open, once for each
// descriptor.
std::multiset<std::string> heldStats() {
  std::multiset<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("/proc/") && target.ends_with("/stat")) held.insert(target);
  }
  return held;
}

// Over the kernel's process file system a walk holds each process's "stat" open while it lives,
// within its bound: what is read through it is the process as it is now, and it is closed once
// the process is gone.
TEST(ProcessWalk, HoldsEachProcessStatOpenWhileItLivesWithinItsBound) {
  const ProcFS live = ProcFS::live();
  ASSERT_GT(ProcessWalk::heldFilesFor(live), 0u);
  testing::WaitingChild child;
  ASSERT_GT(child.pid(), 0);
  // The files are held in pid order, and the child is among the last: the walk may hold one for
  // every process of the machine (whatever else runs there), with room in the descriptor limit
  // for it, the shared walk below and the rest of the test.
  const std::size_t everyProcess = listedPids("/proc").value_or(std::vector<int32_t>()).size() + 64;
  struct RaisedFileLimit {
    rlimit saved{};
    explicit RaisedFileLimit(rlim_t wanted) {
      ::getrlimit(RLIMIT_NOFILE, &saved);
      const rlimit raised{std::max(saved.rlim_cur, std::min(wanted, saved.rlim_max)), saved.rlim_max};
      ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ~RaisedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
  } limit(4 * everyProcess + 256);
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  if (now.rlim_cur < 2 * everyProcess + 256)
    GTEST_SKIP() << "the descriptor limit (" << now.rlim_cur << ") cannot hold every process's file";
  ProcessWalk walk(live, everyProcess);
  const std::string childStat = "/proc/" + std::to_string(child.pid()) + "/stat";
  const auto nameOfChild = [&]() -> std::optional<std::string> {
    for (const auto& process : walk.usage({})) {
      if (process.pid == child.pid()) return process.name;
    }
    return std::nullopt;
  };
  EXPECT_TRUE(nameOfChild());
  EXPECT_TRUE(heldStats().contains(childStat));
  ASSERT_TRUE(child.rename());
  EXPECT_EQ(nameOfChild(), "walk-renamed");
  EXPECT_TRUE(heldStats().contains(childStat)) << "still held for the same process";

  child.end();
  EXPECT_EQ(nameOfChild(), std::nullopt);
  EXPECT_FALSE(heldStats().contains(childStat)) << "closed with its process";

  // A bound of 0 (a walk's default) holds nothing, one of 1 a single file.
  for (const std::size_t bound : {0, 1}) {
    const auto before = heldStats();
    ProcessWalk bounded = bound == 0 ? ProcessWalk(ProcFS::live()) : ProcessWalk(ProcFS::live(), bound);
    EXPECT_FALSE(bounded.usage({}).empty());
    EXPECT_EQ(heldStats().size(), before.size() + bound) << "bound " << bound;
  }
  // The program's shared walk is its frequent one, and holds them.
  SharedProcessWalk shared;
  const auto before = heldStats().size();
  {
    const std::lock_guard lock(shared.mutex);
    EXPECT_FALSE(SharedProcessWalk::current(shared).usage({}).empty());
  }
  EXPECT_GT(heldStats().size(), before + 1);
  EXPECT_EQ(ProcessWalk::heldFilesFor(ChangingProcTree().proc()), 0u) << "a folder of files";
}

// Where the process folder's "loadavg" says that no process came or went, the walk does not list
// the folder again.
TEST(ProcessWalk, ListsTheFolderOnlyWhenItsMarkMoved) {
  ChangingProcTree tree;
  tree.put(Process{.pid = 10, .name = "first"});
  tree.setLoadavg("0.1 0.2 0.3 1/100 500\n");
  ProcessWalk walk(tree.proc());
  const auto pids = [&] {
    std::vector<int32_t> listed;
    for (const auto& process : walk.usage({})) listed.push_back(process.pid);
    std::sort(listed.begin(), listed.end());
    return listed;
  };
  EXPECT_EQ(pids(), std::vector<int32_t>{10});
  tree.put(Process{.pid = 11, .name = "second"});
  EXPECT_EQ(pids(), std::vector<int32_t>{10}) << "not listed again";
  tree.setLoadavg("0.1 0.2 0.3 1/101 501\n");
  EXPECT_EQ(pids(), (std::vector<int32_t>{10, 11}));
  tree.remove(10);
  EXPECT_EQ(pids(), std::vector<int32_t>{11}) << "a process listed that is gone is left out";
}

}  // namespace
}  // namespace ostrel


#include "AgentCore/Processes/ProcFS.h"

#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Processes/ProcessWalk.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TemporaryFolder.h"
#include "Support/WaitingChild.h"

namespace ostrel {
namespace {

// A process root of one process (pid 7, 4 KiB pages) whose size files a test writes as it likes:
// a fixture root can hold what no kernel writes.
class OneProcessRoot {
 public:
  OneProcessRoot() {
    folder_.write("proc/stat", "cpu  1 2 3 4\nbtime 1765000000\n");
    folder_.write("proc/meminfo", "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
    folder_.write("proc/7/stat", "7 (tool) S 1 1 1 0 -1 0 5 0 0 0 10 0 0 0 20 0 1 0 100 90000 2000\n");
    sizes("90000 2000 500 100 0 5000 0\n", "4000", "3000", "0");
  }

  void sizes(const std::string& statm, const std::string& resident, const std::string& anonymous,
             const std::string& swapped) {
    folder_.write("proc/7/statm", statm);
    folder_.write("proc/7/status", "Name:\ttool\nUid:\t1000\t1000\t1000\t1000\nVmRSS:\t" + resident +
                                       " kB\nRssAnon:\t" + anonymous + " kB\nVmSwap:\t" + swapped + " kB\n");
  }

  ProcFS proc() const { return ProcFS{(folder_.path() / "proc").string(), 100, [] { return 1765000500.0; }, 4}; }

 private:
  testing::TemporaryFolder folder_;
};

// Sizes no process can have are not taken: a sign, a number beyond 64 bits or whose KiB would be,
// more than a 64-bit process can address (128 PiB), shared pages beyond the resident ones. A
// refused statm gives nothing (the status file is read instead); a refused status size counts as
// 0. Nothing negative or overflowing reaches the sizes a walk gives.
TEST(ProcFS, SizesNoProcessCanHaveAreNotTaken) {
  OneProcessRoot root;
  const ProcFS proc = root.proc();
  using Pair = std::pair<int64_t, int64_t>;
  struct StatmCase {
    const char* line;
    std::optional<Pair> read;  // resident and shared KiB
  };
  for (const auto& c : std::vector<StatmCase>{
           {"90000 2000 500 100 0 5000 0\n", Pair{8000, 2000}},
           {"90000 2000 500", Pair{8000, 2000}},
           {"90000 35184372088832 0 0 0 0 0\n", Pair{int64_t{1} << 47, 0}},  // 128 PiB exactly
           {"90000 35184372088833 0 0 0 0 0\n", std::nullopt},
           {"90000 -2000 500 100 0 5000 0\n", std::nullopt},
           {"90000 2000 -500 100 0 5000 0\n", std::nullopt},
           {"90000 +2000 500 100 0 5000 0\n", std::nullopt},
           {"90000 9223372036854775807 0 0 0 0 0\n", std::nullopt},
           {"90000 4611686018427387904 0 0 0 0 0\n", std::nullopt},  // 2^62 pages: 2^64 KiB
           {"90000 18446744073709551616 0 0 0 0 0\n", std::nullopt},
           {"90000 2000 2001 100 0 5000 0\n", std::nullopt},
       }) {
    SCOPED_TRACE(c.line);
    root.sizes(c.line, "4000", "3000", "0");
    const auto statm = proc.statm(7);
    EXPECT_EQ(statm ? std::optional(Pair{statm->residentKB, statm->sharedKB}) : std::nullopt, c.read);
  }

  struct StatusCase {
    const char* value;
    int64_t read;
  };
  for (const auto& c : std::vector<StatusCase>{
           {"4000", 4000},
           {"140737488355328", int64_t{1} << 47},
           {"140737488355329", 0},
           {"-4000", 0},
           {"+4000", 0},
           {"9223372036854775807", 0},
           {"18446744073709551615", 0},
       }) {
    SCOPED_TRACE(c.value);
    root.sizes("90000 x", c.value, c.value, c.value);
    const auto status = proc.status(7);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->effectiveUid, 1000u);
    EXPECT_EQ(status->residentKB, c.read);
    EXPECT_EQ(status->anonymousKB, c.read);
    EXPECT_EQ(status->swappedKB, c.read);
  }

  // The largest sizes both files allow add up without overflow; the smallest are never negative.
  for (const auto& [statm, value] :
       {std::pair{"90000 35184372088832 35184372088832 0 0 0 0\n", "140737488355328"},
        std::pair{"90000 -1 -1 0 0 0 0\n", "-1"}, std::pair{"90000 9223372036854775807 1\n", "9223372036854775807"}}) {
    SCOPED_TRACE(statm);
    root.sizes(statm, value, value, value);
    for (const auto& process : ProcessTable::usage(std::nullopt, proc)) {
      EXPECT_GE(process.footprintKB, 0);
      EXPECT_GE(process.residentKB, 0);
    }
    ProcessWalk walk(proc);
    for (int round = 0; round < 2; ++round) {
      for (const auto& process : walk.usage({})) {
        EXPECT_GE(process.footprintKB, 0);
        EXPECT_GE(process.residentKB, 0);
      }
    }
  }
}

// A "stat" kept open reads what its process shows now; once the process is gone it reads nothing,
// and the pid's file is opened afresh (a new process may have the pid by then: here the test
// program's own pid stands for it).
TEST(ProcFS, AKeptStatGivesWayToThePidsFileOnceItsProcessIsGone) {
  const ProcFS proc = ProcFS::live();
  ASSERT_TRUE(proc.kernelFiles());
  OneProcessRoot fixture;
  EXPECT_FALSE(fixture.proc().kernelFiles()) << "a folder of files";

  testing::WaitingChild child;
  ASSERT_GT(child.pid(), 0);
  const auto linked = [](const FileDescriptor& held) {
    char target[256] = {};
    const auto fd = "/proc/self/fd/" + std::to_string(held.get());
    const ssize_t length = ::readlink(fd.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
  };
  FileDescriptor held;
  auto stat = proc.stat(child.pid(), held, true);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->pid, child.pid());
  EXPECT_EQ(linked(held), "/proc/" + std::to_string(child.pid()) + "/stat");
  ASSERT_TRUE(child.rename());
  stat = proc.stat(child.pid(), held, true);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->name, "walk-renamed") << "the kept file reads the process as it is now";

  child.end();
  const int self = ::getpid();
  stat = proc.stat(self, held, true);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->pid, self);
  EXPECT_EQ(linked(held), "/proc/" + std::to_string(self) + "/stat") << "the pid's file, kept";

  stat = proc.stat(self, held, false);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->pid, self);
  EXPECT_FALSE(held) << "read and closed";
  EXPECT_FALSE(proc.stat(child.pid(), held, true)) << "no process has the pid";
  EXPECT_FALSE(held);
}

}  // namespace
}  // namespace ostrel

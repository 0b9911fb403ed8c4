#include "OstrelHelper/CheckProcess.h"

#include "Platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

// The processes this test program started, as the kernel lists each thread's children.
std::set<pid_t> children() {
  std::set<pid_t> pids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream listed(task.path() / "children");
    for (pid_t pid = 0; listed >> pid;) pids.insert(pid);
  }
  return pids;
}

// Writes a line into a FIFO that the child opens to read; waits until it does.
bool release(const std::filesystem::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, "go\n", 3) == 3;
  ::close(fd);
  return written;
}

// A child that closes its socket and runs on until told to end: the daemon's side sees the socket
// end before the child has ended, and the child must still be reaped when it does, not left a
// zombie for as long as the daemon runs.
TEST(CheckProcess, ReapsAChildThatEndsAfterItsSocketClosed) {
  TemporaryFolder folder;
  const auto closeFifo = folder.path() / "close";
  const auto endFifo = folder.path() / "end";
  ASSERT_EQ(::mkfifo(closeFifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(endFifo.c_str(), 0600), 0);
  const auto program = folder.path() / "checks";
  std::ofstream(program) << "#!/bin/sh\nread -r _ < '" << closeFifo.string() << "'\nexec 3>&-\nread -r _ < '"
                         << endFifo.string() << "'\n";
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CallerChecks::Outcome> told;
  const std::set<pid_t> before = children();
  CheckProcess checks(program, [&](CallerChecks::Outcome outcome) {
    std::lock_guard lock(mutex);
    told.push_back(std::move(outcome));
    changed.notify_all();
  });
  std::set<pid_t> started;
  for (pid_t pid : children())
    if (!before.contains(pid)) started.insert(pid);
  ASSERT_EQ(started.size(), 1u);
  const pid_t child = *started.begin();

  const auto ticket = checks.admit({.pid = ::getpid(), .uid = ::getuid(), .gid = ::getgid()});
  ASSERT_TRUE(release(closeFifo));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !told.empty(); }));
    EXPECT_EQ(told.front().ticket, ticket);
    EXPECT_EQ(told.front().kind, CallerChecks::Outcome::Kind::refused);
    EXPECT_EQ(told.front().refusal, "the daemon's checks stopped");
  }
  ASSERT_TRUE(release(endFifo));
  // Polled with a generous bound: the child ends as soon as it reads the line.
  const auto entry = "/proc/" + std::to_string(child);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(std::filesystem::exists(entry)) << "the checks' child " << child << " is left a zombie";
}

}  // namespace
}  // namespace ostrel

#include "Platform/Dispatch/OperationQueue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// Operations that wait for each other: the queue must run `width` of them at the same time, and
// never more, or the test could not finish (the gate opens only when `width` are inside).
TEST(OperationQueue, RunsAsManyOperationsAtOnceAsItsWidthAndNoMore) {
  constexpr int width = 3;
  OperationQueue queue(width, OperationQueue::QualityOfService::utility);
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int most = 0;
  int done = 0;
  for (int i = 0; i < 9; ++i) {
    queue.add([&] {
      std::unique_lock lock(mutex);
      ++inside;
      most = std::max(most, inside);
      changed.notify_all();
      changed.wait(lock, [&] { return most >= width; });
      --inside;
      ++done;
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(done, 9);
  EXPECT_EQ(most, width);
}

TEST(OperationQueue, OperationsMayAddOperationsAndWaitingSeesThemAll) {
  std::atomic<int> count = 0;
  {
    OperationQueue queue(2, OperationQueue::QualityOfService::background);
    for (int i = 0; i < 4; ++i) {
      queue.add([&] {
        ++count;
        queue.add([&] { ++count; });
      });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(count, 8);
    queue.add([&] { ++count; });
  }  // the destructor waits for the last one
  EXPECT_EQ(count, 9);
}

// An operation waits in the kernel (a read of a pipe nobody writes to, as a walk waits on a file
// system that stopped answering). A wait that may give up ends when told to (wake), and the queue,
// abandoned, drops what had not started and goes without waiting for the operation, which ends
// alone later with what it owns.
TEST(OperationQueue, AnAbandonedQueueLeavesItsRunningOperationToEndAlone) {
  constexpr auto bound = std::chrono::seconds(60);  // reached only when something waits for ever
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  struct Owned {
    int readEnd = -1;
    std::promise<void> started;
    std::promise<void> ended;
  };
  auto owned = std::make_shared<Owned>();
  owned->readEnd = pipeEnds[0];
  std::future<void> started = owned->started.get_future();
  std::future<void> ended = owned->ended.get_future();
  auto dropped = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> giveUp = false;
  auto queue = std::make_unique<OperationQueue>(1, OperationQueue::QualityOfService::utility);
  queue->add([owned] {
    owned->started.set_value();
    char byte = 0;
    [[maybe_unused]] const auto count = ::read(owned->readEnd, &byte, 1);
    owned->ended.set_value();
  });
  queue->add([dropped] { *dropped = false; });
  std::thread waker([&] {
    started.wait();
    giveUp = true;
    queue->wake();
  });
  EXPECT_FALSE(queue->waitUntilAllOperationsAreFinished([&] { return giveUp.load(); }));
  waker.join();
  queue->abandon();
  std::future<void> gone = std::async(std::launch::async, [&] { queue.reset(); });
  const bool wentAtOnce = gone.wait_for(bound) == std::future_status::ready;
  ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);  // the operation goes on and ends
  gone.wait();
  EXPECT_TRUE(wentAtOnce) << "the abandoned queue waited for its running operation";
  EXPECT_EQ(ended.wait_for(bound), std::future_status::ready);
  EXPECT_TRUE(*dropped) << "an operation not yet started ran after the queue was abandoned";
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

// Work the user waits on runs at the caller's priority; the rest is nicer, background work the
// nicest there is.
TEST(OperationQueue, WorkersRunAtTheCallersPriorityOnlyForWorkTheUserWaitsOn) {
  const auto niceness = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); };
  const int caller = niceness();
  using Q = OperationQueue::QualityOfService;
  const std::vector<std::pair<Q, int>> cases = {
      {Q::userInitiated, caller}, {Q::utility, std::min(19, caller + 4)}, {Q::background, 19}};
  for (const auto& [quality, expected] : cases) {
    std::atomic<int> seen = -100;
    {
      OperationQueue queue(1, quality);
      queue.add([&] { seen = niceness(); });
    }
    EXPECT_EQ(seen, expected) << "quality " << static_cast<int>(quality);
  }
}

}  // namespace
}  // namespace ostrel

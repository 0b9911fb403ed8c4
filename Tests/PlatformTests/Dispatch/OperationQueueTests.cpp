#include "Platform/Dispatch/OperationQueue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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

TEST(OperationQueue, WorkersRunNicerThanTheCaller) {
  const int caller = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  std::atomic<int> utility = -100;
  std::atomic<int> background = -100;
  {
    OperationQueue queue(1, OperationQueue::QualityOfService::utility);
    queue.add([&] { utility = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); });
  }
  {
    OperationQueue queue(1, OperationQueue::QualityOfService::background);
    queue.add([&] { background = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); });
  }
  EXPECT_EQ(utility, std::min(19, caller + 4));
  EXPECT_EQ(background, 19);
}

}  // namespace
}  // namespace ostrel

#include "OstrelApp/Widgets/Shell/AsioSerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

constexpr auto patience = std::chrono::seconds(10);

TEST(AsioSerialQueue, RunsItsWorkInOrderOnOneThreadOfItsOwn) {
  AsioSerialQueue queue("test.queue");
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::promise<void> done;
  // The queue's thread waits until everything is queued, so a busy machine that keeps this thread
  // from queuing the steps before the delay runs out cannot put the delayed work first.
  std::promise<void> queued;
  queue.async([ready = queued.get_future().share()] { ready.wait(); });
  queue.after(0.01, [&] {
    order.push_back(3);
    threads.insert(std::this_thread::get_id());
    done.set_value();
  });
  for (int step : {1, 2}) {
    queue.async([&, step] {
      order.push_back(step);
      threads.insert(std::this_thread::get_id());
    });
  }
  queued.set_value();
  ASSERT_EQ(done.get_future().wait_for(patience), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// The recorder replaces its timer from inside that timer's tick when the power source changes.
TEST(AsioSerialQueue, ARepeatingTimerDroppedInItsOwnTickNeverTicksAgain) {
  AsioSerialQueue queue("test.queue");
  std::atomic<int> ticks = 0;
  std::unique_ptr<MonitorLoop::Timer> timer;
  std::promise<void> dropped;
  queue.async([&] {
    timer = queue.repeat(0.001, 0.001, 0, [&] {
      if (++ticks == 3) {
        timer.reset();
        dropped.set_value();
      }
    });
  });
  ASSERT_EQ(dropped.get_future().wait_for(patience), std::future_status::ready);
  // Work queued behind a few more periods: had the timer lived on, it would have ticked by then.
  std::promise<void> later;
  queue.after(0.05, [&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(patience), std::future_status::ready);
  EXPECT_EQ(ticks, 3);
}

TEST(AsioSerialQueue, DestroyingItWaitsForTheWorkThatRuns) {
  std::atomic<bool> finished = false;
  std::promise<void> running;
  {
    AsioSerialQueue queue("test.queue");
    queue.async([&] {
      running.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // still busy when the queue goes
      finished = true;
    });
    ASSERT_EQ(running.get_future().wait_for(patience), std::future_status::ready);
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace ostrel

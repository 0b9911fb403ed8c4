#include "Platform/Dispatch/RepeatingTimer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// A run that stalls its loop for five periods is followed by the next run a whole period after it
// ended: the missed runs are dropped, not caught up back to back (which would give the fan
// controller's decrease limit and failsafe count no time between ticks).
TEST(RepeatingTimer, RunsMissedDuringAStallAreDroppedNotBunched) {
  constexpr auto period = std::chrono::milliseconds(20);
  boost::asio::io_context context;
  std::vector<Clock::time_point> started;
  std::vector<Clock::time_point> ended;
  std::unique_ptr<RepeatingTimer> timer;
  timer = std::make_unique<RepeatingTimer>(context, period, period, [&] {
    started.push_back(Clock::now());
    if (started.size() == 1) std::this_thread::sleep_for(5 * period);
    ended.push_back(Clock::now());
    if (started.size() == 4) timer.reset();
  });
  context.run();

  ASSERT_EQ(started.size(), 4u) << "stopping from inside a run stops it";
  for (std::size_t i = 1; i < started.size(); ++i) {
    EXPECT_GE(started[i] - ended[i - 1], period) << "run " << i;
  }
}

TEST(RepeatingTimer, StoppedBeforeItsFirstRunNeverRuns) {
  boost::asio::io_context context;
  int runs = 0;
  {
    RepeatingTimer timer(context, std::chrono::milliseconds(0), std::chrono::milliseconds(1),
                         [&] { ++runs; });
  }
  context.run();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace ostrel

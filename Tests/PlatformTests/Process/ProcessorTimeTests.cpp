#include "Platform/Process/ProcessorTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// The clock is the calling thread's own: another thread's work does not move it, so a bound on a
// scanner's reading is not spent by the scans beside it. This thread's clock is read after the
// other thread exists and before it is joined, so that only the wait lies between the readings.
TEST(ProcessorTime, CountsTheCallingThreadsWorkAlone) {
  std::promise<void> go;
  std::promise<std::chrono::nanoseconds> worked;
  std::thread busy([start = go.get_future(), &worked]() mutable {
    start.wait();
    const std::chrono::nanoseconds started = threadProcessorTime();
    volatile unsigned spin = 0;
    while (threadProcessorTime() - started < 100ms) spin = spin + 1;
    worked.set_value(threadProcessorTime() - started);
  });
  std::future<std::chrono::nanoseconds> done = worked.get_future();
  const std::chrono::nanoseconds before = threadProcessorTime();
  go.set_value();
  const std::chrono::nanoseconds theirs = done.get();
  const std::chrono::nanoseconds ours = threadProcessorTime() - before;
  busy.join();
  EXPECT_GE(theirs, 100ms);
  EXPECT_LT(ours, theirs / 2) << "this thread only waited for the other";
}

}  // namespace
}  // namespace ostrel

#include "Platform/Process/ProcessorTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// The clock is the calling thread's own: another thread's work does not move it, so a bound on a
// scanner's reading is not spent by the scans beside it.
TEST(ProcessorTime, CountsTheCallingThreadsWorkAlone) {
  const std::chrono::nanoseconds before = threadProcessorTime();
  std::chrono::nanoseconds worked{0};
  std::thread busy([&] {
    const std::chrono::nanoseconds started = threadProcessorTime();
    volatile unsigned spin = 0;
    while (threadProcessorTime() - started < 50ms) spin = spin + 1;
    worked = threadProcessorTime() - started;
  });
  busy.join();
  const std::chrono::nanoseconds waited = threadProcessorTime() - before;
  EXPECT_GE(worked, 50ms);
  EXPECT_LT(waited, 25ms) << "this thread only waited for the other";
}

}  // namespace
}  // namespace ostrel

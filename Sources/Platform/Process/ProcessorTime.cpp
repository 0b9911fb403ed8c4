/*
 * Adds the whole seconds and the remaining nanoseconds of the calling thread's CPU clock into one
 * duration.
 */
#include "Platform/Process/ProcessorTime.h"

#include <time.h>

namespace ostrel {

std::chrono::nanoseconds threadProcessorTime() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace ostrel

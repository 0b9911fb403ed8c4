#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// One process in a light listing meant for frequent sampling: CPU use comes from the
// difference of two readings' `cpuNanos` over the time between them.
struct ProcessUsage {
  int32_t pid = 0;
  int32_t ppid = 0;
  uint32_t uid = 0;  // effective user id
  std::string name;
  uint64_t cpuNanos = 0;  // user plus system CPU time since the process started
  int64_t footprintKB = 0;
  // Start, in clock ticks after boot: with the pid it names one process, since a reused pid
  // starts later.
  uint64_t startTicks = 0;
  int64_t residentKB = 0;

  bool operator==(const ProcessUsage&) const = default;
};

}  // namespace ostrel

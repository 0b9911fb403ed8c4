#pragma once

#include <cstdint>
#include <optional>

namespace ostrel {

// The host's cumulative CPU time counters, all processors together, from procRoot()/stat:
//
//   cpu  4705 356 584 3699 23 23 0 0 0 0
//
// `busy` is everything but idle and I/O wait. The load between two readings is the change of
// busy over the change of total.
struct CPUTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;

  // Nothing when the file cannot be read or has no "cpu " line.
  static std::optional<CPUTimes> read();
};

}  // namespace ostrel

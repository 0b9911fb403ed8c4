#pragma once

#include <cstdint>
#include <optional>

namespace ostrel {

// Whole-machine memory and start-up disk figures for the gauges and the sidebar. Synchronous and
// cheap; safe from any thread.
namespace SystemStats {

struct Memory {
  std::uint64_t used = 0;   // bytes in use
  std::uint64_t total = 0;  // bytes of physical memory
  bool operator==(const Memory&) const = default;
};

struct Disk {
  std::int64_t available = 0;
  std::int64_t total = 0;
};

// Memory in use (programs, wired and compressed, as the memory breakdown counts it) and
// installed; nothing when the memory statistics cannot be read.
std::optional<Memory> memory();
// statvfs of the system root; nothing when it fails.
std::optional<Disk> disk();

}  // namespace SystemStats
}  // namespace ostrel

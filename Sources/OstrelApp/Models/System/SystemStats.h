#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// Every "Name:  value kB" line of a meminfo text as name → value (in kB); lines without a number
// are left out.
std::map<std::string, std::uint64_t, std::less<>> meminfoFields(std::string_view meminfo);

// Reads <proc>/meminfo; nothing when it cannot be read or lacks MemTotal.
std::optional<Memory> memory();
// The figures of one meminfo text (the file's format: "MemTotal:  16318480 kB", one per line).
std::optional<Memory> memoryFromMeminfo(std::string_view meminfo);
// statvfs of the system root; nothing when it fails.
std::optional<Disk> disk();

}  // namespace SystemStats
}  // namespace ostrel

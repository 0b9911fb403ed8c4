#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel {

// The kernel's swap counters (the platform's "vm.swapusage"): bytes of swap space in all, free and
// in use, from the SwapTotal and SwapFree lines of meminfo ("SwapTotal:  2097148 kB").
struct SwapUsage {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t used = 0;

  // Nothing when either line is missing or holds no number.
  static std::optional<SwapUsage> parse(std::string_view meminfo);
  // <proc root>/meminfo; nothing when it cannot be read.
  static std::optional<SwapUsage> current();
};

}  // namespace ostrel

#pragma once

// Stand-in for the machine pulse of the memory and pulse views until that subsystem joins the
// build: the figures the overview's gauges read (load, cores, memory pressure, swap), taken from
// /proc. Replacing this header by the subsystem's is the whole switch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {
namespace pending {

struct MachinePulse {
  enum class Memory { normal, warning, critical };
  double load1 = 0;
  int cores = 0;
  Memory memory = Memory::normal;
  std::int64_t swapUsedMB = 0;

  // "normal", "tight", "running out" in the current language.
  static std::string memoryName(Memory level);

  // From <proc>/loadavg, the processor count and <proc>/meminfo (swap in use; memory pressure
  // from the share of memory still available: below 10 % critical, below 20 % warning). Nothing
  // when loadavg cannot be read.
  static std::optional<MachinePulse> read();
  static std::optional<MachinePulse> parse(std::string_view loadavg, std::string_view meminfo, int cores);
};

}  // namespace pending
using pending::MachinePulse;
}  // namespace ostrel

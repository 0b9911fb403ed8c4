#include "CleanKit/Format/ByteFormat.h"

#include <fmt/format.h>

#include <array>

namespace ostrel::ByteFormat {

std::string string(std::int64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  static constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < units.size()) {
    value /= 1000.0;
    ++unit;
  }
  // The pattern is chosen on the value before rounding: 99 960 bytes give "100.0 KB".
  return value >= 100.0 ? fmt::format("{:.0f} {}", value, units[unit])
                        : fmt::format("{:.1f} {}", value, units[unit]);
}

}  // namespace ostrel::ByteFormat

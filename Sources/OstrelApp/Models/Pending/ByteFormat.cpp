/*
 * Writes a byte count as text in decimal units.
 */
#include "OstrelApp/Models/Pending/ByteFormat.h"

#include <fmt/printf.h>

#include <array>

namespace ostrel::pending::ByteFormat {

std::string string(std::int64_t bytes) {
  // Negative counts end here too: -5000 gives "-5000 B".
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static constexpr std::array<const char*, 4> units{"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The first division matches units starting at KB: 1500 becomes 1.5, written "1.5 KB".
  value /= 1000;
  while (value >= 1000 && unit + 1 < units.size()) {
    value /= 1000;
    ++unit;
  }
  return fmt::sprintf(value >= 100 ? "%.0f %s" : "%.1f %s", value, units[unit]);
}

}  // namespace ostrel::pending::ByteFormat

/*
 * Writes memory amounts in units of 1024; the two integer entry points convert to a double byte
 * count and share format.
 */
#include "OstrelApp/Models/Pending/MemoryFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/printf.h>

namespace ostrel::pending::MemoryFormat {

std::string format(double amount) {
  if (!std::isfinite(amount)) return "—";
  static constexpr std::array<const char*, 5> units{"B", "KiB", "MiB", "GiB", "TiB"};
  // Scaling works on the magnitude, so -1536 steps like 1536 and gives "-1.5 KiB".
  double value = std::fabs(amount);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < units.size()) {
    value /= 1024;
    ++unit;
  }
  std::string text = fmt::sprintf(value >= 100 || unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return amount < 0 ? "-" + text : text;
}

std::string string(std::uint64_t bytes) {
  return format(static_cast<double>(bytes));
}

std::string stringMebibytes(std::int64_t mebibytes) {
  // Clamped before scaling; 1048576 is the bytes in one mebibyte.
  return format(static_cast<double>(std::max<std::int64_t>(mebibytes, 0)) * 1048576.0);
}

}  // namespace ostrel::pending::MemoryFormat

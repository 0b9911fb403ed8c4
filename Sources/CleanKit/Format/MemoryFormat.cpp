/*
 * Turns memory amounts into short text: the other functions scale their input to bytes, and format
 * picks the unit and the decimals.
 */
#include "CleanKit/Format/MemoryFormat.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace ostrel::MemoryFormat {

std::string format(double amount) {
  if (!std::isfinite(amount)) return "—";
  static constexpr std::array<const char*, 5> units = {"B", "KiB", "MiB", "GiB", "TiB"};
  // Units are chosen on the magnitude and the sign is put back at the end, so -2048 gives "-2.0
  // KiB".
  double value = std::fabs(amount);
  size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < units.size()) {
    value /= 1024.0;
    ++unit;
  }
  // The decimals are chosen before rounding: 102390 bytes are about 99.99 KiB, below 100, and
  // print as "100.0 KiB".
  std::string text = value >= 100.0 || unit == 0 ? fmt::format("{:.0f} {}", value, units[unit])
                                                 : fmt::format("{:.1f} {}", value, units[unit]);
  return amount < 0 ? "-" + text : text;
}

std::string string(std::uint64_t bytes) {
  return format(static_cast<double>(bytes));
}

std::string stringFromKibibytes(std::int64_t kibibytes) {
  // The count becomes a double before it is scaled, so the multiplication cannot overflow an
  // integer.
  return format(static_cast<double>(kibibytes < 0 ? 0 : kibibytes) * 1024.0);
}

std::string stringFromMebibytes(double mebibytes) {
  if (!std::isfinite(mebibytes)) return "—";
  return format(mebibytes * 1048576.0);
}

std::string stringFromMebibytes(std::int64_t mebibytes) {
  return format(static_cast<double>(mebibytes < 0 ? 0 : mebibytes) * 1048576.0);
}

}  // namespace ostrel::MemoryFormat

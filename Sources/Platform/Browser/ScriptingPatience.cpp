#include "Platform/Browser/ScriptingPatience.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace ostrel::ScriptingPatience {
namespace {

// An hour keeps every bound a hang guard still, and far inside what a clock's duration holds.
constexpr double longest = 3600;

}  // namespace

double atLeast(double seconds) {
  const char* given = std::getenv(variable);
  if (given == nullptr) return seconds;
  const std::string_view text(given);
  double value = 0;
  const auto parsed =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return seconds;
  if (!std::isfinite(value) || value <= 0 || value > longest) return seconds;
  return value > seconds ? value : seconds;
}

}  // namespace ostrel::ScriptingPatience

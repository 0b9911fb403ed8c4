/*
 * Converts between doubles and their decimal text through the locale-independent charconv
 * functions, so printing and parsing agree on the decimal point whatever the process locale is.
 */
#include "OstrelKit/Fans/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace ostrel {

std::string shortestNumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  double magnitude = std::fabs(value);
  // Zero is tested by itself because it lies below 1e-4 and would otherwise come out as "0e+00".
  auto format = (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) ? std::chars_format::fixed
                                                                            : std::chars_format::scientific;
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  if (error != std::errc()) return "nan";
  std::string text(buffer, end);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

std::optional<double> parseNumber(std::string_view text) {
  // from_chars takes no leading "+", but a typed number may carry one.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a minus itself, so without this check "+-5" would be read as -5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Leftover characters ("12x") and out-of-range values ("1e400") both give nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace ostrel

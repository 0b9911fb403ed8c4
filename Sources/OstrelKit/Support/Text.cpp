/*
 * Small helpers that trim a text and turn a floating-point number into bits.
 */
#include "OstrelKit/Support/Text.h"

#include <cmath>

namespace ostrel {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> integerBits(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(value) || value < -limit || value >= limit) return std::nullopt;
  // Passing through the signed type keeps negatives defined: -1.0 becomes all ones, and 5.9
  // becomes 5.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

}  // namespace ostrel

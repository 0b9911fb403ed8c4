/*
 * Reads a typed duration as a count of days. parseDays lowercases and trims a copy of the text,
 * takes a last character that is not a digit as the unit, and has decimal read the rest strictly
 * before multiplying.
 */
#include "CleanKit/Format/ParseDays.h"

#include <charconv>
#include <string>

namespace ostrel {
namespace {

// An optional sign and ASCII digits only.
std::optional<long long> decimal(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so one plus is dropped here and a second is
  // refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  const bool negative = text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond the range of long long ends here as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Line breaks do not count as blanks: "30" followed by a newline ends in an unknown unit and gives
// nothing.
bool horizontalSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<long long> parseDays(std::string_view input) {
  std::string text(input);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // This view points into the local copy, which must stay unchanged from here on.
  std::string_view trimmed = text;
  while (!trimmed.empty() && horizontalSpace(static_cast<unsigned char>(trimmed.front())))
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && horizontalSpace(static_cast<unsigned char>(trimmed.back())))
    trimmed.remove_suffix(1);
  if (trimmed.empty()) return std::nullopt;
  const char last = trimmed.back();
  if (last >= '0' && last <= '9') {
    const auto days = decimal(trimmed);
    if (!days || *days < 0) return std::nullopt;
    return days;
  }
  // Blanks were trimmed only at the ends, so "2 w" leaves "2 " and fails, as does a lone "w",
  // which leaves nothing.
  const auto number = decimal(trimmed.substr(0, trimmed.size() - 1));
  if (!number || *number < 0) return std::nullopt;
  long long factor = 0;
  switch (last) {
    case 'd':
      factor = 1;
      break;
    case 'w':
      factor = 7;
      break;
    case 'm':
      factor = 30;
      break;
    case 'y':
      factor = 365;
      break;
    default:
      return std::nullopt;
  }
  long long days = 0;
  // "2w" gives 2 * 7 = 14; a product that does not fit gives nothing instead of wrapping.
  if (__builtin_mul_overflow(*number, factor, &days)) return std::nullopt;
  return days;
}

}  // namespace ostrel

/*
 * Walks both texts in step and lets the first difference decide, taking a whole digit run at once
 * where both sides have one. Where only one side has a digit, the plain byte comparison applies.
 */
#include "Platform/Text/NumericOrder.h"

#include <cctype>

namespace ostrel::NumericOrder {
namespace {

bool isDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

std::string_view digitRun(std::string_view text, size_t& at) {
  size_t start = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  return text.substr(start, at - start);
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      auto x = digitRun(a, i);
      auto y = digitRun(b, j);
      // Compared as numbers of any length: leading zeros dropped, then length, then digits.
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      // With equal lengths, digit-by-digit order is numeric order. Equal runs such as "01" and "1"
      // go on, so a result of zero does not mean identical texts.
      if (int order = x.compare(y)) return order < 0 ? -1 : 1;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace ostrel::NumericOrder

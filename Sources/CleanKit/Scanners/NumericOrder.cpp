/*
 * Orders two texts in one walk with an index into each, taking a pair of digit runs as one step
 * and other characters one by one.
 */
#include "CleanKit/Scanners/NumericOrder.h"

namespace ostrel::NumericOrder {
namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool less(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t endA = i;
      size_t endB = j;
      while (endA < a.size() && digit(a[endA])) ++endA;
      while (endB < b.size() && digit(b[endB])) ++endB;
      // Compare the values: without leading zeros, the longer run is larger, else digit by digit.
      size_t startA = i;
      // The last digit is kept even when it is zero, so "000" still has the value "0".
      size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      const std::string_view valueA = a.substr(startA, endA - startA);
      const std::string_view valueB = b.substr(startB, endB - startB);
      // For "9" and "10" the lengths 1 and 2 decide.
      if (valueA.size() != valueB.size()) return valueA.size() < valueB.size();
      if (valueA != valueB) return valueA < valueB;
      if (endA - i != endB - j) return endA - i > endB - j;
      i = endA;
      j = endB;
      continue;
    }
    // Compared unsigned, so UTF-8 bytes above 127 sort after ASCII even where char is signed.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

}  // namespace ostrel::NumericOrder

#pragma once

#include <string_view>

namespace ostrel::NumericOrder {

// Orders texts with digit runs compared as numbers ("2.0.10" after "2.0.9", "1.2" after "1.1.13";
// leading zeros do not count) and everything else byte by byte. Negative, zero or positive like
// strcmp. Version numbers of this program and of other programs' releases are sorted with it.
int compare(std::string_view a, std::string_view b);

inline bool less(std::string_view a, std::string_view b) {
  return compare(a, b) < 0;
}

}  // namespace ostrel::NumericOrder

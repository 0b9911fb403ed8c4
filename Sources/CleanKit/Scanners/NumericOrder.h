#pragma once

#include <string_view>

namespace ostrel {

// Text order that reads runs of digits as numbers, so "2.0.9" sorts before "2.0.10".
namespace NumericOrder {

// Whether `a` comes before `b`: pieces compared in turn, digit runs by value (then by length, so
// "01" before "1"), other characters by code point; a text that is a prefix of the other first.
bool less(std::string_view a, std::string_view b);

}  // namespace NumericOrder
}  // namespace ostrel

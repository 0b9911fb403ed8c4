#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A text the code passes to `tr` as a string literal, decoded as the compiler would see it.
struct TrLiteral {
  std::string text;
  std::size_t line;  // 1-based line of the call
};

// Finds the calls `tr("...")` and `ostrel::tr("...")` in C++ source whose first argument is a plain or
// raw string literal, or several adjacent ones (concatenated). Comments, character literals and other
// string literals are skipped, so a `tr("x")` inside them is not a call; a first argument that is not
// only literals (a variable, a literal followed by `+`) is not reported. Escapes are decoded
// (\" \\ \' \n \t \r \0 \a \b \f \v \? \xHH \uHHHH \UHHHHHHHH and octal).
std::vector<TrLiteral> findTrLiterals(std::string_view source);

}  // namespace ostrel

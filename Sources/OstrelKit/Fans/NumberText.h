#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The shortest decimal text that reads back as the same double, without a trailing ".0":
// 60.0 -> "60", 72.5 -> "72.5", 1e16 -> "1e+16", 1e-5 -> "1e-05"; infinities and NaN as "inf",
// "-inf" and "nan". Plain decimal notation below 1e16 and down to 1e-4, exponent form outside.
std::string shortestNumberText(double value);

// Strict text-to-double: the whole text must be one decimal number with optional sign, fraction
// and exponent ("12", "-3.5", "+1e3", ".5"). Absent for anything else, including empty text and
// surrounding blanks. "inf" and "nan" are accepted and left to the caller's finiteness checks.
std::optional<double> parseNumber(std::string_view text);

}  // namespace ostrel

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel {

// The text without spaces and tabs at either end (line breaks stay).
std::string_view trimBlanks(std::string_view text);

// The integer part of a number read from the SMC as a bit mask ("FS! ", one bit per fan); absent
// when the number is not finite or does not fit a signed 64-bit integer, where converting it
// would be undefined.
std::optional<std::uint64_t> integerBits(double value);

}  // namespace ostrel

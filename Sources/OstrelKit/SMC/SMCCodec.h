#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "OstrelKit/SMC/FourCC.h"

namespace ostrel {

// Numbers to and from raw SMC bytes, by data type (the conversions of the access layer).
namespace SMCCodec {

// `size` bytes of `type` for the value. Throws SMCError unsupportedType("????", type) when the
// size is above 32 or the type cannot hold the value (a fixed-point value out of range, a negative
// value for an unsigned type, a text type, ...).
std::vector<std::uint8_t> encode(double value, FourCC type, int size);

// The number the bytes stand for; nothing when the type and byte count do not decode.
std::optional<double> decode(const std::vector<std::uint8_t>& bytes, FourCC type);

}  // namespace SMCCodec
}  // namespace ostrel

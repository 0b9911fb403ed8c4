#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel::SMCBytes {

// The simulated SMC's own number conversions, for the data types its machine profiles use:
// "flt " (little-endian float), "ui8 " ... "ui64", "si8 " ... "si64" (big-endian, any width up
// to 8 bytes), "flag", "hex_", and the 16-bit fixed-point types fpXY / spXY.

constexpr std::uint32_t code(std::string_view text) {
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < 4; ++i)
    raw = (raw << 8) | (i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0x20);
  return raw;
}

// Writes `size` bytes; false for a type it does not know or a size the type cannot have. Values
// outside a type's range are clamped to it (the SMC stores what its firmware computed, never
// garbage).
bool encode(std::uint32_t type, std::uint32_t size, double value, std::uint8_t* bytes);

std::optional<double> decode(std::uint32_t type, const std::uint8_t* bytes, std::uint32_t size);

}  // namespace ostrel::SMCBytes

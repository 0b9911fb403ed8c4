#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "OstrelKit/SMC/FourCC.h"

namespace ostrel::testing {

// Bytes as lower-case hexadecimal without separators: {0x00, 0x03} is "0003".
inline std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// The bytes of an SMC "flt " value (little-endian, as this host) in hexadecimal.
inline std::string hexFloat(float value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  return hexBytes(bytes, 4);
}

// One write of a parameter block as "KEY=hex bytes", e.g. "FS! =0003": the form the fan tests
// compare against.
inline std::string writeLine(const std::uint8_t* block) {
  std::uint32_t key = 0;
  std::uint32_t size = 0;
  std::memcpy(&key, block, 4);
  std::memcpy(&size, block + 28, 4);
  return FourCC(key).description() + "=" + hexBytes(block + 48, size < 32 ? size : 32);
}

}  // namespace ostrel::testing

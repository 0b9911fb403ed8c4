/*
 * Converts between a double and the raw bytes of an SMC value, in both directions and without
 * keeping state. encode and decode both ask formatOf what a type code and size mean and then
 * switch on the kind it returns, so they accept the same combinations. Integers and fixed-point
 * numbers go through the big-endian helpers, while floats are laid out little-endian. The caller's
 * buffer must hold `size` bytes.
 */
#include "Platform/Machine/SMCBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel::SMCBytes {
namespace {

enum class Kind { none, floating, unsignedInt, signedInt, flag, fixedUnsigned, fixedSigned };

// The default means "not supported", and fractionBits counts only for the two fixed-point kinds.
struct Format {
  Kind kind = Kind::none;
  int fractionBits = 0;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first character sits in the code's top byte, hence the shifts by 24, 16, 8 and 0. Sizes are
// checked here so that encode and decode can index the bytes without checking again.
Format formatOf(std::uint32_t type, std::uint32_t size) {
  char text[4];
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(type >> (24 - 8 * i));
  std::string_view name(text, 4);
  if (name == "flt ") return size == 4 ? Format{Kind::floating} : Format{};
  if (name == "flag") return size >= 1 ? Format{Kind::flag} : Format{};
  bool integerWidth = size >= 1 && size <= 8;
  if (name.starts_with("ui") || name == "hex_") return integerWidth ? Format{Kind::unsignedInt} : Format{};
  if (name.starts_with("si")) return integerWidth ? Format{Kind::signedInt} : Format{};
  // The last character is the number of fraction bits as a hex digit: "fpe2" has 2, "sp78" has 8.
  if ((text[0] == 'f' || text[0] == 's') && text[1] == 'p' && hexValue(text[2]) >= 0 &&
      hexValue(text[3]) >= 0 && size == 2) {
    return {text[0] == 'f' ? Kind::fixedUnsigned : Kind::fixedSigned, hexValue(text[3])};
  }
  return {};
}

// Drops the bits above the width, which turns a negative number cast to 64 bits into two's
// complement: -2 in one byte is FE. `size` must not exceed 8, or the shift would be undefined.
void putBigEndian(std::uint64_t value, std::uint8_t* bytes, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getBigEndian(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Rounds to the nearest integer inside [low, high]; not-a-number becomes 0.
double clampRound(double value, double low, double high) {
  // std::clamp would let not-a-number through, and converting that to an integer is undefined.
  if (std::isnan(value)) return 0;
  return std::clamp(std::round(value), low, high);
}

}  // namespace

bool encode(std::uint32_t type, std::uint32_t size, double value, std::uint8_t* bytes) {
  Format format = formatOf(type, size);
  if (format.kind == Kind::none) return false;
  // A flag may be longer than the one byte set below; the rest must read as zero.
  std::memset(bytes, 0, size);
  const double bits = 8.0 * std::min<std::uint32_t>(size, 8);
  switch (format.kind) {
    case Kind::floating: {
      // Infinity becomes 3.0e38, which a float can still hold; not-a-number passes through
      // unchanged.
      float number = static_cast<float>(std::clamp(value, -3.0e38, 3.0e38));
      std::uint32_t raw = 0;
      std::memcpy(&raw, &number, 4);
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
      return true;
    }
    case Kind::flag:
      bytes[0] = value != 0 ? 1 : 0;
      return true;
    case Kind::unsignedInt: {
      // Up to 2^53 keeps the conversion exact; the simulated values never come near it.
      double high = std::min(std::ldexp(1.0, static_cast<int>(bits)) - 1, 9007199254740992.0);
      // One byte gives a high of 255, so 300 is stored as 255 and -3 as 0.
      putBigEndian(static_cast<std::uint64_t>(clampRound(value, 0, high)), bytes, size);
      return true;
    }
    case Kind::signedInt: {
      double high = std::min(std::ldexp(1.0, static_cast<int>(bits) - 1) - 1, 9007199254740992.0);
      auto number = static_cast<std::int64_t>(clampRound(value, -high - 1, high));
      putBigEndian(static_cast<std::uint64_t>(number), bytes, size);
      return true;
    }
    case Kind::fixedUnsigned:
      // With 2 fraction bits, 1200 becomes 1200 * 4 = 4800, stored as 12 C0.
      putBigEndian(static_cast<std::uint64_t>(clampRound(std::ldexp(value, format.fractionBits), 0, 65535)),
                   bytes, 2);
      return true;
    case Kind::fixedSigned: {
      auto number =
          static_cast<std::int16_t>(clampRound(std::ldexp(value, format.fractionBits), -32768, 32767));
      putBigEndian(static_cast<std::uint16_t>(number), bytes, 2);
      return true;
    }
    case Kind::none:
      break;
  }
  return false;
}

std::optional<double> decode(std::uint32_t type, const std::uint8_t* bytes, std::uint32_t size) {
  Format format = formatOf(type, size);
  switch (format.kind) {
    case Kind::floating: {
      std::uint32_t raw = 0;
      for (int i = 3; i >= 0; --i) raw = (raw << 8) | bytes[i];
      float number = 0;
      std::memcpy(&number, &raw, 4);
      return number;
    }
    case Kind::flag:
      return bytes[0] != 0 ? 1.0 : 0.0;
    case Kind::unsignedInt:
      return static_cast<double>(getBigEndian(bytes, size));
    case Kind::signedInt: {
      // Moves the sign bit to the top so that the shift back copies it down: for one byte the
      // shift is 56, and FE comes back as -2.
      unsigned shift = 64 - 8 * size;
      return static_cast<double>(static_cast<std::int64_t>(getBigEndian(bytes, size) << shift) >> shift);
    }
    case Kind::fixedUnsigned:
      return std::ldexp(static_cast<double>(getBigEndian(bytes, 2)), -format.fractionBits);
    case Kind::fixedSigned:
      return std::ldexp(static_cast<double>(static_cast<std::int16_t>(getBigEndian(bytes, 2))),
                        -format.fractionBits);
    case Kind::none:
      break;
  }
  return std::nullopt;
}

}  // namespace ostrel::SMCBytes

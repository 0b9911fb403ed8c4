/*
 * Converts the SMC's raw bytes to doubles and back, choosing the format by the packed type code.
 * Both directions try the table of integer types first, then the formats with a code of their own,
 * and last the fixed-point family, whose code carries its scale. Numbers are assembled and taken
 * apart byte by byte, so the host's byte order does not matter. No state is kept, and a type or
 * size that fits no format ends in false.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "CSMC/smc.h"

namespace ostrel {
namespace {

// The parameter takes exactly four characters and the terminator, so short codes need their
// trailing space ("ui8 "). Going through uint8_t keeps a signed char from spreading its sign over
// the higher bytes.
constexpr std::uint32_t fourcc(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

std::uint64_t bigEndian(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Writes the lowest byte last and drops what does not fit: 300 (0x012C) in one byte leaves 0x2C.
// `size` may be at most 8, since a shift by 64 would be undefined.
void writeBigEndian(std::uint64_t value, std::uint8_t* bytes, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int hexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// fpXY (unsigned) and spXY (signed) with X and Y hexadecimal digits: Y is the number of fraction
// bits, X is checked but not used.
struct FixedPoint {
  bool isSigned;
  int fractionBits;
};

// Takes the code apart into its four characters: "sp78" gives signed with 8 fraction bits, while
// "flt " fails at its second character. One hexadecimal digit limits the fraction bits to 0 to 15.
bool fixedPoint(std::uint32_t type, FixedPoint& format) {
  auto first = static_cast<std::uint8_t>(type >> 24);
  auto second = static_cast<std::uint8_t>(type >> 16);
  auto integerDigit = static_cast<std::uint8_t>(type >> 8);
  auto fractionDigit = static_cast<std::uint8_t>(type);
  if ((first != 'f' && first != 's') || second != 'p') return false;
  if (hexDigit(integerDigit) < 0 || hexDigit(fractionDigit) < 0) return false;
  format = {first == 's', hexDigit(fractionDigit)};
  return true;
}

// Decoding demands exactly this size; encoding uses only the signedness and accepts 1 to 8 bytes.
struct IntegerType {
  std::uint32_t type;
  std::uint32_t size;
  bool isSigned;
};

constexpr IntegerType integerTypes[] = {
    {fourcc("ui8 "), 1, false}, {fourcc("ui16"), 2, false}, {fourcc("ui32"), 4, false},
    {fourcc("ui64"), 8, false}, {fourcc("si8 "), 1, true},  {fourcc("si16"), 2, true},
    {fourcc("si32"), 4, true},  {fourcc("si64"), 8, true},
};

const IntegerType* integerType(std::uint32_t type) {
  for (const IntegerType& candidate : integerTypes) {
    if (candidate.type == type) return &candidate;
  }
  return nullptr;
}

// Truncates toward zero, clamping to the 64-bit range. 2^63 and 2^64 are exact doubles, so the
// comparisons below decide before any conversion that would be out of range.
std::int64_t saturatingSigned(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  // NaN would get here too, as both comparisons are false for it, and its cast is undefined;
  // smc_encode_double refuses NaN before rounding.
  return static_cast<std::int64_t>(value);
}

std::uint64_t saturatingUnsigned(double value) {
  constexpr double limit = 18446744073709551616.0;  // 2^64
  if (value >= limit) return std::numeric_limits<std::uint64_t>::max();
  if (value <= 0) return 0;
  return static_cast<std::uint64_t>(value);
}

std::int64_t roundHalfAwayFromZero(double value) {
  // Adding the half in the value's own direction and then truncating gives 3 for 2.5 and -3 for
  // -2.5.
  return saturatingSigned(value < 0 ? value - 0.5 : value + 0.5);
}

}  // namespace

bool smc_decode_double(std::uint32_t type, const std::uint8_t* bytes, std::uint32_t size, double* value) {
  if (const IntegerType* integer = integerType(type)) {
    if (size != integer->size) return false;
    // For a signed type the value is moved to the top of 64 bits and back: "si8 " with byte 0xFE
    // is shifted by 56 and returns as -2, not 254.
    std::uint64_t raw = bigEndian(bytes, size);
    if (!integer->isSigned) {
      *value = static_cast<double>(raw);
      return true;
    }
    // Sign-extend from the top bit of the value's own width.
    unsigned shift = 64 - 8 * size;
    *value = static_cast<double>(static_cast<std::int64_t>(raw << shift) >> shift);
    return true;
  }
  if (type == fourcc("hex_")) {
    if (size < 1 || size > 8) return false;
    *value = static_cast<double>(bigEndian(bytes, size));
    return true;
  }
  if (type == fourcc("flag")) {
    if (size < 1) return false;
    *value = bytes[0] != 0 ? 1.0 : 0.0;
    return true;
  }
  if (type == fourcc("flt ")) {
    if (size != 4) return false;
    std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    float number = 0;
    std::memcpy(&number, &bits, sizeof(number));
    *value = number;
    return true;
  }
  if (type == fourcc("ioft")) {
    if (size != 8) return false;
    std::uint64_t raw = 0;
    // Runs from the last byte down because that one is most significant: 00 00 01 00 00 00 00 00
    // is 65536, which gives 1.0.
    for (int i = 7; i >= 0; --i) raw = (raw << 8) | bytes[i];
    *value = static_cast<double>(raw) / 65536.0;
    return true;
  }
  if (type == fourcc("pwm ")) {
    if (size != 2) return false;
    *value = static_cast<double>(bigEndian(bytes, 2)) * 100.0 / 65536.0;
    return true;
  }
  FixedPoint format{};
  if (fixedPoint(type, format)) {
    if (size != 2) return false;
    // The 16 bits are read as signed or unsigned before scaling: FF 80 as "sp78" is -128, divided
    // by 2^8 gives -0.5; as "fp88" it is 65408 and gives 255.5.
    auto raw = static_cast<std::uint16_t>(bigEndian(bytes, 2));
    double number =
        format.isSigned ? static_cast<double>(static_cast<std::int16_t>(raw)) : static_cast<double>(raw);
    *value = std::ldexp(number, -format.fractionBits);
    return true;
  }
  return false;
}

bool smc_encode_double(std::uint32_t type, std::uint32_t size, std::uint8_t* bytes, double value) {
  if (size > 0) std::memset(bytes, 0, size);

  const IntegerType* integer = integerType(type);
  if (integer != nullptr || type == fourcc("hex_")) {
    if (size < 1 || size > 8 || std::isnan(value)) return false;
    bool isSigned = integer != nullptr && integer->isSigned;
    if (isSigned) {
      writeBigEndian(static_cast<std::uint64_t>(roundHalfAwayFromZero(value)), bytes, size);
    } else {
      // Tested before rounding, so -0.3 fails instead of becoming 0.
      if (value < 0) return false;
      writeBigEndian(saturatingUnsigned(value + 0.5), bytes, size);
    }
    return true;
  }
  if (type == fourcc("flt ")) {
    if (size != 4) return false;
    // A finite double beyond the float range has no float to round to: it becomes the infinity
    // of its sign, as the hardware conversion would give.
    float number =
        std::fabs(value) > std::numeric_limits<float>::max() && std::isfinite(value)
            ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1))
            : static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &number, sizeof(bits));
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return true;
  }
  if (type == fourcc("flag")) {
    if (size < 1) return false;
    // NaN differs from 0.0 and is therefore written as 1.
    bytes[0] = value != 0.0 ? 1 : 0;
    return true;
  }
  FixedPoint format{};
  if (fixedPoint(type, format)) {
    // NaN has to be refused here, since it would pass both range checks below.
    if (size != 2 || std::isnan(value)) return false;
    double scaled = std::ldexp(value, format.fractionBits);
    if (format.isSigned) {
      // The range is checked on the unrounded number, so rounding cannot leave 16 bits: 32767.0
      // plus a half truncates back to 32767, while 32767.2 already fails.
      if (scaled < -32768.0 || scaled > 32767.0) return false;
      writeBigEndian(static_cast<std::uint16_t>(static_cast<std::int16_t>(roundHalfAwayFromZero(scaled))),
                     bytes, 2);
    } else {
      if (scaled < 0.0 || scaled > 65535.0) return false;
      // As "fp88", 1.5 scales to 384 and is written as 01 80.
      writeBigEndian(static_cast<std::uint16_t>(scaled + 0.5), bytes, 2);
    }
    return true;
  }
  // Types without an encoder, "ioft" and "pwm " among them, end here with the buffer already
  // zeroed.
  return false;
}

}  // namespace ostrel

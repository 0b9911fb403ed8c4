/*
 * Tables of worked values for turning raw key bytes into a double and back. Both tests run one row
 * at a time and print the row's name when it fails, so a new type or edge case is one more row. An
 * empty optional in a row means the conversion must be refused. Refusal leaves different traces in
 * the two directions: decoding keeps the caller's value, while encoding still zero-fills the
 * buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CSMC/smc.h"
#include "Support/FakeSMCDriver.h"

namespace ostrel {
namespace {

using testing::code;
using Bytes = std::vector<std::uint8_t>;

constexpr double inf = std::numeric_limits<double>::infinity();
// Only an input here: it equals nothing, itself included, so it could not serve as an expected
// value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One decoding case. The length passed to the decoder is the length of bytes, and an empty value
// means the decoder must return false.
struct DecodeRow {
  const char* name;
  std::uint32_t type;
  Bytes bytes;
  std::optional<double> value;
};

TEST(SMCCodec, DecodesEveryNumberType) {
  // Integers and fixed-point types are big-endian, while flt and ioft are little-endian. The
  // fixed-point digits are hexadecimal bit counts, the last one for the fraction: fpe2 0x1770 is
  // 6000 / 4 = 1500, and spA8 0x0100 is 256 / 256 = 1. With sp the number is signed, so sp78
  // 0xFF80 is -128 / 256 = -0.5. pwm is a percentage of 65536: 32768 gives 50. ioft has 16
  // fraction bits, so 65536 gives 1.
  const DecodeRow rows[] = {
      {"ui8", code("ui8 "), {0xFF}, 255},
      {"ui16 big-endian", code("ui16"), {0x05, 0xDC}, 1500},
      {"ui32", code("ui32"), {0x00, 0x00, 0x05, 0x2A}, 1322},
      {"ui64 top bit", code("ui64"), {0x80, 0, 0, 0, 0, 0, 0, 0}, 9223372036854775808.0},
      {"si8 negative", code("si8 "), {0xFE}, -2},
      {"si16 negative", code("si16"), {0xFF, 0xFD}, -3},
      {"si32 negative", code("si32"), {0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {"si64 negative", code("si64"), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF6}, -10},
      {"hex_ one byte", code("hex_"), {0x2A}, 42},
      {"hex_ three bytes", code("hex_"), {0x01, 0x00, 0x00}, 65536},
      {"flag non-zero", code("flag"), {0x02}, 1},
      {"flag zero with more bytes", code("flag"), {0x00, 0x01}, 0},
      {"flt little-endian", code("flt "), {0x00, 0x00, 0xC0, 0x3F}, 1.5},
      {"ioft", code("ioft"), {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 1.0},
      {"pwm", code("pwm "), {0x80, 0x00}, 50.0},
      {"fp88", code("fp88"), {0x19, 0x80}, 25.5},
      {"sp78", code("sp78"), {0xFF, 0x80}, -0.5},
      {"fpe2", code("fpe2"), {0x17, 0x70}, 1500},
      {"fixed point upper-case digits", code("spA8"), {0x01, 0x00}, 1},
      {"ui8 with two bytes", code("ui8 "), {0x01, 0x02}, std::nullopt},
      {"ui16 with one byte", code("ui16"), {0x01}, std::nullopt},
      {"flt with two bytes", code("flt "), {0x00, 0x00}, std::nullopt},
      {"hex_ with nine bytes", code("hex_"), Bytes(9, 1), std::nullopt},
      {"hex_ with no bytes", code("hex_"), {}, std::nullopt},
      {"flag with no bytes", code("flag"), {}, std::nullopt},
      {"fixed point with three bytes", code("fp88"), {0, 0, 0}, std::nullopt},
      {"fixed point digit not hexadecimal", code("fpz8"), {0x19, 0x80}, std::nullopt},
      {"text type", code("ch8*"), {0x41, 0x42}, std::nullopt},
  };
  for (const DecodeRow& row : rows) {
    // A value no row expects, so an untouched output can be told from a decoded one.
    double value = -12345;
    bool decoded =
        smc_decode_double(row.type, row.bytes.data(), static_cast<std::uint32_t>(row.bytes.size()), &value);
    EXPECT_EQ(decoded, row.value.has_value()) << row.name;
    if (row.value) {
      EXPECT_DOUBLE_EQ(value, *row.value) << row.name;
    } else {
      EXPECT_EQ(value, -12345) << row.name << ": a failed decode leaves the value alone";
    }
  }
}

// One encoding case. The size is passed on its own because a refused row has no bytes to take it
// from.
struct EncodeRow {
  const char* name;
  std::uint32_t type;
  std::uint32_t size;
  double value;
  std::optional<Bytes> bytes;
};

TEST(SMCCodec, EncodesWithRoundingAndRangeRules) {
  // Integer types round halves away from zero and clamp at 64 bits, then keep only the low bytes
  // that fit: 300 is 0x012C, so one byte holds 0x2C. Fixed point refuses what does not fit: as
  // sp78, 127.99609375 scales to 32767 and passes, but 128 scales to 32768 and fails. As fpe2,
  // 1500.1 scales to 6000.4 and rounds to 6000, or 0x1770. A flt beyond its range becomes
  // infinity, not a failure.
  const EncodeRow rows[] = {
      {"ui16 rounds half up", code("ui16"), 2, 2.5, Bytes{0x00, 0x03}},
      {"ui16 1500", code("ui16"), 2, 1500, Bytes{0x05, 0xDC}},
      {"ui8 keeps the low byte", code("ui8 "), 1, 300, Bytes{0x2C}},
      {"ui8 written as two bytes", code("ui8 "), 2, 300, Bytes{0x01, 0x2C}},
      {"ui16 negative fails", code("ui16"), 2, -1, std::nullopt},
      {"ui16 minus zero is zero", code("ui16"), 2, -0.0, Bytes{0x00, 0x00}},
      {"ui64 saturates", code("ui64"), 8, 1e30, Bytes(8, 0xFF)},
      {"ui32 infinity saturates", code("ui32"), 4, inf, Bytes(4, 0xFF)},
      {"ui16 not a number fails", code("ui16"), 2, nan, std::nullopt},
      {"hex_ like unsigned", code("hex_"), 2, 255.5, Bytes{0x01, 0x00}},
      {"hex_ nine bytes fails", code("hex_"), 9, 1, std::nullopt},
      {"si16 rounds half away from zero", code("si16"), 2, -2.5, Bytes{0xFF, 0xFD}},
      {"si16 positive half", code("si16"), 2, 2.5, Bytes{0x00, 0x03}},
      {"si64 saturates low", code("si64"), 8, -1e30, Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"si64 saturates high", code("si64"), 8, 1e30, Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"si8 not a number fails", code("si8 "), 1, nan, std::nullopt},
      {"flt", code("flt "), 4, 1.5, Bytes{0x00, 0x00, 0xC0, 0x3F}},
      {"flt beyond float range", code("flt "), 4, 1e300, Bytes{0x00, 0x00, 0x80, 0x7F}},
      {"flt wrong size", code("flt "), 2, 1500, std::nullopt},
      {"flag set", code("flag"), 2, 0.25, Bytes{0x01, 0x00}},
      {"flag clear", code("flag"), 1, 0.0, Bytes{0x00}},
      {"sp78 negative half", code("sp78"), 2, -0.5, Bytes{0xFF, 0x80}},
      {"sp78 top of range", code("sp78"), 2, 127.99609375, Bytes{0x7F, 0xFF}},
      {"sp78 above range", code("sp78"), 2, 128, std::nullopt},
      {"sp78 bottom of range", code("sp78"), 2, -128, Bytes{0x80, 0x00}},
      {"fp88 256 is above 65535 scaled", code("fp88"), 2, 256.0, std::nullopt},
      {"fp88 negative fails", code("fp88"), 2, -0.01, std::nullopt},
      {"fpe2", code("fpe2"), 2, 1.5, Bytes{0x00, 0x06}},
      {"fpe2 rounds", code("fpe2"), 2, 1500.1, Bytes{0x17, 0x70}},
      {"fpe2 not a number fails", code("fpe2"), 2, nan, std::nullopt},
      {"fixed point wrong size", code("fpe2"), 4, 1, std::nullopt},
      {"ioft always fails", code("ioft"), 8, 1, std::nullopt},
      {"pwm always fails", code("pwm "), 2, 50, std::nullopt},
      {"text type fails", code("ch8*"), 4, 1, std::nullopt},
  };
  for (const EncodeRow& row : rows) {
    // One guard byte more than the encoder is told about. The non-zero fill also makes the
    // zero-fill of a refused encode visible.
    Bytes buffer(row.size + 1, 0xEE);
    bool encoded = smc_encode_double(row.type, row.size, buffer.data(), row.value);
    EXPECT_EQ(encoded, row.bytes.has_value()) << row.name;
    // Has to come before the resize, which cuts the guard byte off.
    EXPECT_EQ(buffer[row.size], 0xEE) << row.name << ": wrote past the size";
    buffer.resize(row.size);
    if (row.bytes) {
      EXPECT_EQ(buffer, *row.bytes) << row.name;
    } else {
      EXPECT_EQ(buffer, Bytes(row.size, 0)) << row.name << ": a failed encode still zero-fills";
    }
  }
}

}  // namespace
}  // namespace ostrel

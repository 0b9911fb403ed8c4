/*
 * Pins down the text in which a discovery is cached: a header, a model line, then one line for
 * each sensor and fan. sample() and sampleText describe the same machine, so writing the one must
 * give the other byte for byte, and reading must give it back. The other tests show what the
 * reader forgives, what makes it reject the whole text, and how the writer keeps names from
 * breaking the lines. The SMC keys derived from a fan's index are checked too.
 */
#include "OstrelKit/Sensors/Discovery.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Has to match sampleText field by field. Fan index 10 is there because the cache writes it in
// decimal, while the fan's SMC keys use a hexadecimal digit.
Discovery sample() {
  Discovery discovery;
  discovery.model = "Mac14,6";
  discovery.keyCount = 1322;
  discovery.fanTestKey = true;
  discovery.hid = true;
  discovery.sensors = {
      {{"TC0P", "sp78", 2, 0x80}, Quantity::temperature, "CPU Proximity", SensorGroup::cpu, true, true},
      {{"Tx9Z", "flt ", 4, 0}, Quantity::temperature, "Tx9Z", SensorGroup::other, false, false},
      {{"PSTR", "flt ", 4, 0}, Quantity::power, "System Total", SensorGroup::other, true, true},
  };
  discovery.fans = {{0, "Left Fan", true}, {1, "Fan 2", false}, {10, "Back", true}};
  return discovery;
}

// The header gives version, key count and the flags for force key, test key and HID. A sensor line
// has key and type in hexadecimal, 54433050 being "TC0P", then size and attributes in decimal,
// 0x80 as 128, then quantity, group, known and essential. The name comes last and runs to the end
// of the line, so it may contain spaces.
const char* const sampleText =
    "ostrel-discovery 2 1322 0 1 1\n"
    "model Mac14,6\n"
    "s 54433050 73703738 2 128 temperature CPU 1 1 CPU Proximity\n"
    "s 5478395a 666c7420 4 0 temperature Other 0 0 Tx9Z\n"
    "s 50535452 666c7420 4 0 power Other 1 1 System Total\n"
    "f 0 1 Left Fan\n"
    "f 1 0 Fan 2\n"
    "f 10 1 Back\n";

TEST(Discovery, CacheTextHasItsExactForm) {
  EXPECT_EQ(sample().cacheData(), sampleText);
  EXPECT_EQ(Discovery::fromCache(sampleText), sample());
}

TEST(Discovery, FanKeysUseUpperCaseHexadecimal) {
  FanDescriptor fan{10, "Back", true};
  // The index is a single hexadecimal digit, 10 being A and 15 being F. That keeps the key at four
  // characters and limits fans to indexes 0 to 15.
  EXPECT_EQ(fan.actualKey(), FourCC("FAAc"));
  EXPECT_EQ(fan.modeKey(), FourCC("FAMd"));
  EXPECT_EQ(fan.minKey(), FourCC("FAMn"));
  EXPECT_EQ(fan.maxKey(), FourCC("FAMx"));
  EXPECT_EQ(fan.targetKey(), FourCC("FATg"));
  EXPECT_EQ(FanDescriptor::key(15, "ID"), FourCC("FFID"));
  EXPECT_EQ(FanDescriptor::key(0, "Ac"), FourCC("F0Ac"));
}

TEST(Discovery, ReaderIsLenientWhereTheFormatAllows) {
  // Any order, empty lines, later header and model lines winning, names with spaces, flags by
  // their first byte, the model line's first six bytes dropped whatever they are.
  auto parsed = Discovery::fromCache(
      "\n\nf 0 1  Fan  with  spaces \n"
      "mxxxxxOld\n"
      "o 1 5 0 0 0\n"
      "s 54433050 73703738 2 0 temperature CPU 1x 0 \n"
      "ostrel-discovery 2 7 1 10 \n"
      "model Mac15,3 \xFF\n");
  ASSERT_TRUE(parsed);
  // The first header, "o 1 5 0 0 0", would be refused for its version if it were the last one.
  EXPECT_EQ(parsed->keyCount, 7u);
  EXPECT_TRUE(parsed->fanForceKey);
  EXPECT_TRUE(parsed->fanTestKey);
  // The header ends in a space, so its third flag is an empty field, which reads as false.
  EXPECT_FALSE(parsed->hid);
  // 0xFF is not valid UTF-8 and is replaced by U+FFFD, whose bytes are EF BF BD.
  EXPECT_EQ(parsed->model, "Mac15,3 \xEF\xBF\xBD");
  ASSERT_EQ(parsed->sensors.size(), 1u);
  EXPECT_TRUE(parsed->sensors[0].known);
  EXPECT_EQ(parsed->sensors[0].name, "");
  ASSERT_EQ(parsed->fans.size(), 1u);
  // One space separates the name from the flag before it; the second one already belongs to the
  // name.
  EXPECT_EQ(parsed->fans[0].name, " Fan  with  spaces ");

  auto shortModel = Discovery::fromCache("ostrel-discovery 2 1 0 0 0\nmodel\n");
  ASSERT_TRUE(shortModel);
  EXPECT_EQ(shortModel->model, "");
}

TEST(Discovery, ReaderRejectsMalformedFiles) {
  const std::string header = "ostrel-discovery 2 1322 0 1 1\n";
  struct Row {
    const char* name;
    std::string text;
  };
  // One bad line rejects the whole text. 4294967296 is 2^32, one more than a 32-bit count can
  // hold, and 154433050 has a ninth hexadecimal digit. The row with a missing sensor field lacks
  // even the space before the name; with that space, the name would be empty and accepted.
  const Row rows[] = {
      {"empty", ""},
      {"no header", "model Mac14,6\nf 0 1 Fan\n"},
      {"version 1", "ostrel-discovery 1 1322 0 1 1\n"},
      {"version 3 after 2", header + "ostrel-discovery 3 1322 0 1 1\n"},
      {"header field missing", "ostrel-discovery 2 1322 0 1\n"},
      {"signed key count", "ostrel-discovery 2 +1322 0 1 1\n"},
      {"key count too large", "ostrel-discovery 2 4294967296 0 1 1\n"},
      {"version overflows", "ostrel-discovery 99999999999999999999999 1322 0 1 1\n"},
      {"unknown tag", header + "x 1\n"},
      {"blank-led line", header + " s 54433050 73703738 2 0 temperature CPU 1 1 X\n"},
      {"upper-case hexadecimal key", header + "s 5443305A 73703738 2 0 temperature CPU 1 1 X\n"},
      {"hexadecimal size", header + "s 54433050 73703738 a 0 temperature CPU 1 1 X\n"},
      {"key too large", header + "s 154433050 73703738 2 0 temperature CPU 1 1 X\n"},
      {"empty field", header + "s 54433050  2 0 temperature CPU 1 1 X\n"},
      {"attributes above 255", header + "s 54433050 73703738 2 256 temperature CPU 1 1 X\n"},
      {"negative size", header + "s 54433050 73703738 -2 0 temperature CPU 1 1 X\n"},
      {"sensor field missing", header + "s 54433050 73703738 2 0 temperature CPU 1 1\n"},
      {"unknown quantity", header + "s 54433050 73703738 2 0 heat CPU 1 1 X\n"},
      {"group in lower case", header + "s 54433050 73703738 2 0 temperature cpu 1 1 X\n"},
      {"fan field missing", header + "f 0 1\n"},
      {"signed fan index", header + "f -1 1 Fan\n"},
      {"fan index beyond the sixteen", header + "f 16 1 Fan\n"},
      {"binary junk", header + std::string("\0\x01\x02", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(Discovery::fromCache(row.text));
  }
}

TEST(Discovery, LineFeedsInNamesCannotBreakTheFile) {
  Discovery discovery = sample();
  // A line feed would begin a new line that the reader cannot make sense of. The writer puts a
  // space in its place, so the name comes back slightly changed but the file stays readable.
  discovery.fans[0].name = "Left\nFan";
  discovery.model = "Mac\n14";
  auto parsed = Discovery::fromCache(discovery.cacheData());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->fans[0].name, "Left Fan");
  EXPECT_EQ(parsed->model, "Mac 14");
}

}  // namespace
}  // namespace ostrel

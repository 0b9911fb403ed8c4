#include "Platform/Text/Utf8.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct RepairCase {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(Utf8, RepairsEachInvalidSequenceOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  const RepairCase cases[] = {
      {"ascii", "plain", "plain"},
      {"valid multi-byte", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"stray continuation", "a\x80z", "a" + fffd + "z"},
      {"character cut at the end", "a\xE4\xB8", "a" + fffd},
      {"cut character before ascii", "\xF0\x9F\x98x", fffd + "x"},
      {"overlong form", "\xC0\xAF", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above the last code point", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"invalid lead bytes", "\xFF\xFE", fffd + fffd},
      {"character cut at the very end", "x\xF0\x9F\x94", "x" + fffd},
      {"embedded zero byte", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Utf8::repaired(row.bytes), row.text) << row.name;
  }
}

}  // namespace
}  // namespace ostrel

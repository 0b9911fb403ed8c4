/*
 * Checks two treatments of text that may hold invalid UTF-8. One replaces invalid sequences with
 * U+FFFD; the other makes a single displayable line and leaves invalid bytes as they are. Both run
 * over tables of input and expected output.
 */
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
  // A valid start that is cut short gives one U+FFFD for all its bytes, as E4 B8 does. Where the
  // second byte can't follow the first, each byte gets its own: ED A0 80 gives three.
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

// What a one-line name must never keep: anything that breaks the line or turns the text around,
// also when it follows a byte that starts no valid sequence.
TEST(Utf8, OneLineShowsDirectionControlsAndControlsAfterInvalidBytesAsSpaces) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"a right-to-left override", "Right\u202eLeft", "Right Left"},
      {"every embedding and override", "a\u202ab\u202bc\u202cd\u202de\u202ef", "a b c d e f"},
      {"every isolate", "a\u2066b\u2067c\u2068d\u2069e", "a b c d e"},
      {"marks beside them stay", "a\u2029b\u2065c\u206ad\u202fe", "a b\u2065c\u206ad\u202fe"},
      {"the direction marks go", "a\u200eb\u200fc\u061cd\u200d", "abcd\u200d"},
      {"line breaks after a cut-off lead byte", "\xe2\n\nX", "\xe2  X"},
      {"a tab after a lead byte of four", "\xf0\tY", "\xf0 Y"},
      {"a lead byte whose next bytes are valid characters", "\xe4\xb8Z\x01", "\xe4\xb8Z "},
  };
  // The limit of 200 is longer than any row, so nothing here is shortened.
  for (const auto& c : cases) EXPECT_EQ(Utf8::oneLine(c.text, 200), c.shown) << c.name;
  // The stray byte and the first line break, shown as a space, use up the 2; the ellipsis comes on
  // top of the limit.
  EXPECT_EQ(Utf8::oneLine("\xe2\n\nX", 2), "\xe2 \u2026") << "each byte counts as a character";
}

}  // namespace
}  // namespace ostrel

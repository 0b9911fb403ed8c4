/*
 * Runs a table of byte strings through decodeUtf8Lossy and compares each result with the exact
 * expected text, malformed input included.
 */
#include "OstrelKit/Support/Utf8.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    const char* name;
    // A std::string built with an explicit length keeps the zero byte in "a\0b"; a C string would
    // end at "a".
    std::string bytes;
    std::string text;
  };
  // Literals are split after an escape because \x takes every hex digit that follows: "\x80b"
  // would be one escape. A malformed sequence yields one r however many bytes it has (F0 9F 94),
  // while FF FE yields two.
  const Row rows[] = {
      {"plain", "Left Fan", "Left Fan"},
      {"valid multibyte",
       "60\xC2\xB0"
       "C \xE4\xB8\xAD \xF0\x9F\x94\xA5",
       "60\xC2\xB0"
       "C \xE4\xB8\xAD \xF0\x9F\x94\xA5"},
      {"stray continuation",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"invalid lead byte", "\xFF\xFE", r + r},
      {"cut short before ASCII",
       "\xE4\xB8"
       "x",
       r + "x"},
      {"cut short at the end", "x\xF0\x9F\x94", "x" + r},
      {"overlong slash", "\xC0\xAF", r},
      {"surrogate", "\xED\xA0\x80", r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r},
      {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decodeUtf8Lossy(row.bytes), row.text);
  }
}

}  // namespace
}  // namespace ostrel

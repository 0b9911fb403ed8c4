/*
 * Checks that JSON text which is malformed or nested too deeply is refused, as a discarded value
 * or as a thrown parse_error. A generator builds text of an exact depth, and the tests feed it in
 * at the limit, one past it and far beyond. Accepted text must give the same value as nlohmann's
 * own parser or a value built by hand.
 */
#include "Platform/Text/JsonText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ostrel {
namespace {

// Even levels open an array and odd ones an object, so nested(3) gives [{"k":[1]}].
std::string nested(std::size_t depth, const char* inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += inner;
  // Closers run from the innermost level outwards; testing before the decrement ends the unsigned
  // count at zero.
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

TEST(JsonText, RefusesNestingBeyondTheLimitAndCountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::string deepInString = "\"" + std::string(1000, '[') + "\"";
  // In the row of leading closers, a count that fell to -1000 would hide the one opener too many.
  const Case cases[] = {
      {"at the limit", nested(JsonText::maximumDepth), true},
      {"one past the limit", nested(JsonText::maximumDepth + 1), false},
      {"100,000 deep", nested(100'000), false},
      {"brackets inside a string", "[" + deepInString + "]", true},
      {"escaped quote keeps the string open",
       "[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"escaped backslash closes the string",
       "[\"\\\\\"" + std::string(300, '[') + "]", false},
      {"closers never count below zero", std::string(1000, ']') + nested(JsonText::maximumDepth + 1), false},
      {"unclosed deep text", std::string(300, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonText::depthWithin(c.text), c.accepted);
    EXPECT_EQ(JsonText::parse(c.text).is_discarded(), !c.accepted);  // every accepted row is JSON
  }
}

TEST(JsonText, ParsesDocumentsWithinTheLimitAsNlohmannDoes) {
  const std::string text = nested(JsonText::maximumDepth, "\"leaf\"");
  EXPECT_EQ(JsonText::parse(text), nlohmann::json::parse(text));
  EXPECT_EQ(JsonText::parse(R"({"a":[1,"]}"]})"), (nlohmann::json{{"a", {1, "]}"}}}));
  EXPECT_TRUE(JsonText::parse("{\"a\":").is_discarded());
  std::istringstream stream(R"({"from":"a stream"})");
  EXPECT_EQ(JsonText::parse(stream), (nlohmann::json{{"from", "a stream"}}));
  std::istringstream deepStream(nested(10'000));
  EXPECT_TRUE(JsonText::parse(deepStream).is_discarded());
}

// nlohmann's parser ends the text at a NUL byte; what follows one would be dropped unseen.
TEST(JsonText, ThrowingFormRefusesWhatTheOtherDiscards) {
  EXPECT_EQ(JsonText::parseOrThrow("[1]"), nlohmann::json::array({1}));
  // Sorted keys would put "a" first; the ordered form keeps "b", as written.
  EXPECT_EQ(JsonText::parseOrderedOrThrow(R"({"b":1,"a":2})").begin().key(), "b");
  // 1e400 exceeds a double's range. The explicit lengths 15 and 7 carry the text past its NUL,
  // where a plain literal would stop.
  for (const std::string& text : {nested(100'000), std::string("[1"), std::string("[1e400]"),
                                  std::string("{\"a\":1}\0{\"b\":2}", 15), std::string("[\"a\0b\"]", 7)}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(JsonText::parse(text).is_discarded());
    EXPECT_THROW(JsonText::parseOrThrow(text), nlohmann::json::parse_error);
    EXPECT_THROW(JsonText::parseOrderedOrThrow(text), nlohmann::json::parse_error);
  }
}

}  // namespace
}  // namespace ostrel

#include "Platform/Text/JsonText.h"

#include <iterator>
#include <string>

namespace ostrel::JsonText {

// A string runs from an unescaped '"' to the next unescaped '"'; a backslash inside one escapes
// the next byte. That is JSON's own rule, so up to the first fault of a broken text the count
// agrees with the parser's, and past it the parser has stopped building.
bool depthWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

nlohmann::json parse(std::string_view text) {
  if (!depthWithin(text) || text.find('\0') != std::string_view::npos)
    return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json parse(std::istream& stream) {
  // A file stream throws from here when reading fails (a folder where a file was expected, a
  // process's /proc entry gone mid-read), whatever its exception mask: that is a text not read.
  try {
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    return parse(text);
  } catch (const std::ios_base::failure&) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

namespace {

void refuseBeforeParsing(std::string_view text) {
  if (!depthWithin(text)) {
    throw nlohmann::json::parse_error::create(
        101, 0, "nesting deeper than " + std::to_string(maximumDepth) + " levels", nullptr);
  }
  if (const auto at = text.find('\0'); at != std::string_view::npos)
    throw nlohmann::json::parse_error::create(101, at + 1, "a NUL byte", nullptr);
}

template <typename Json>
Json parsed(std::string_view text) {
  refuseBeforeParsing(text);
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::out_of_range& error) {
    throw nlohmann::json::parse_error::create(101, 0, error.what(), nullptr);
  }
}

}  // namespace

nlohmann::json parseOrThrow(std::string_view text) {
  return parsed<nlohmann::json>(text);
}

nlohmann::ordered_json parseOrderedOrThrow(std::string_view text) {
  return parsed<nlohmann::ordered_json>(text);
}

std::optional<char32_t> escapedUnit(std::string_view text, std::size_t at) {
  if (at > text.size() || text.size() - at < 4) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace ostrel::JsonText

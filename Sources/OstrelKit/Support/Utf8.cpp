/*
 * Copies valid UTF-8 through unchanged and puts U+FFFD in place of the rest, in one pass that
 * advances by at least one byte each round.
 */
#include "OstrelKit/Support/Utf8.h"

#include <cstdint>

namespace ostrel {

std::string decodeUtf8Lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<std::uint8_t>(bytes[i]);
    size_t length = 0;
    // The smallest code point that needs this length; a lower one is an overlong form. C0 80
    // decodes to 0, below 0x80, and is refused.
    std::uint32_t lowest = 0;
    std::uint32_t point = 0;
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2, lowest = 0x80, point = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, lowest = 0x800, point = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, lowest = 0x10000, point = byte & 0x07;
    } else {
      text += replacement;
      ++i;
      continue;
    }
    // Take the continuation bytes that are there; a sequence cut short is one replacement and
    // decoding goes on at the byte that broke it.
    size_t taken = 1;
    while (taken < length && i + taken < bytes.size() &&
           (static_cast<std::uint8_t>(bytes[i + taken]) & 0xC0) == 0x80) {
      point = (point << 6) | (static_cast<std::uint8_t>(bytes[i + taken]) & 0x3F);
      ++taken;
    }
    bool valid =
        taken == length && point >= lowest && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
    if (valid) {
      text.append(bytes.substr(i, length));
    } else {
      text += replacement;
    }
    // Moves past only the bytes consumed: in E2 82 41 two are taken and become one replacement,
    // then 41 is read as "A".
    i += taken;
  }
  return text;
}

}  // namespace ostrel

/*
 * Turns untrusted text into something that fits on one log line by walking it once from the front.
 * Bytes below 0x80 are judged one at a time in a switch, while a higher byte is first decoded as a
 * UTF-8 sequence, whose code point decides whether it is copied or written as an escape. Input
 * that does not decode falls back to a hex escape of a single byte, so the walk moves forward on
 * each pass.
 */
#include "Platform/Text/LogText.h"

#include <cstddef>

namespace ostrel::LogText {
namespace {

constexpr char digits[] = "0123456789abcdef";

void hexByte(std::string& result, unsigned char byte) {
  result += "\\x";
  result.push_back(digits[byte >> 4]);
  result.push_back(digits[byte & 0xF]);
}

// The length of the valid UTF-8 sequence of more than one byte at the start of `text`, and its
// code point; 0 when the bytes there are not one (overlong forms and surrogates among them).
std::size_t sequence(std::string_view text, char32_t& point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  // The shift loop alone would accept overlong forms: E0 80 AF decodes to 0x2F, which is below the
  // 0x800 a three-byte form must reach, so it is refused.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

// Characters that end a line or reorder text for a reader that decodes UTF-8.
bool unsafe(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E || point == 0x200F ||
         point == 0x2028 || point == 0x2029 || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      char32_t point = 0;
      const std::size_t length = sequence(text.substr(at), point);
      if (length == 0) {
        hexByte(result, byte);
        // Only one byte is passed over, so a line feed after a cut-off lead byte is still seen and
        // escaped by itself.
        at += 1;
      } else if (unsafe(point)) {
        result += "\\u{";
        // Four digits are enough because the highest code point unsafe() accepts is U+2069; a
        // larger one added there would lose its upper digits here.
        for (int shift = 12; shift >= 0; shift -= 4) result.push_back(digits[(point >> shift) & 0xF]);
        result += '}';
        at += length;
      } else {
        result.append(text.substr(at, length));
        at += length;
      }
      continue;
    }
    switch (c) {
      // Doubling the backslash keeps a typed "\n" distinct from an escaped line feed.
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          hexByte(result, byte);
        } else {
          result.push_back(c);
        }
    }
    at += 1;
  }
  return result;
}

}  // namespace ostrel::LogText

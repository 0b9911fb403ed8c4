#include "Platform/Text/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace ostrel::Utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence that starts at `at`, or 0 when it is invalid. `consumed` is set
// to the bytes that form the maximal invalid subpart (at least 1), so that a character cut by a
// limit becomes exactly one replacement.
size_t validLength(std::string_view bytes, size_t at, size_t& consumed) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  consumed = 1;
  if (lead < 0x80) return 1;
  size_t need = 0;
  uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (at + i >= bytes.size()) return 0;
    const uint8_t next = byte(at + i);
    const uint8_t lo = i == 1 ? low : 0x80;
    const uint8_t hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    consumed = i + 1;
  }
  return need + 1;
}

// The controls of the text's direction that are drawn as nothing but turn what follows around:
// the embeddings and overrides U+202A to U+202E and the isolates U+2066 to U+2069.
bool bidiControl(std::string_view character) {
  if (character.size() != 3 || static_cast<uint8_t>(character[0]) != 0xE2) return false;
  const auto second = static_cast<uint8_t>(character[1]);
  const auto third = static_cast<uint8_t>(character[2]);
  return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// The marks that take no room but set the direction of what stands beside them: the left-to-right
// and right-to-left marks U+200E and U+200F and the Arabic letter mark U+061C.
bool directionMark(std::string_view character) {
  return character == "\u200E" || character == "\u200F" || character == "\u061C";
}

}  // namespace

std::string repaired(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    size_t consumed = 1;
    const size_t length = validLength(bytes, at, consumed);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(replacement);
      at += consumed;
    }
  }
  return text;
}

std::string oneLine(std::string_view text, std::size_t limit) {
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    // A byte that starts no valid sequence is one character of its own, so that what follows it
    // (a line break after a cut-off lead byte) is judged by itself.
    std::size_t consumed = 1;
    const std::size_t length = std::max<std::size_t>(validLength(text, at, consumed), 1);
    const std::string_view character = text.substr(at, length);
    if (directionMark(character)) {
      at += length;
      continue;
    }
    if (characters == limit) {
      shown += "\u2026";
      break;
    }
    const auto lead = static_cast<unsigned char>(character[0]);
    const bool control = lead < 0x20 || lead == 0x7F ||
                         (length == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0) ||
                         character == "\u2028" || character == "\u2029" || bidiControl(character);
    if (control) {
      shown += ' ';
    } else {
      shown += character;
    }
    at += length;
    ++characters;
  }
  return shown;
}

void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace ostrel::Utf8

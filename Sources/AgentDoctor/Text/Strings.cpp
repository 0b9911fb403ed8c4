/*
 * Works on text byte by byte: trims, splits, joins and replaces, shortens paths for display, turns
 * doubles into whole numbers and checks UTF-8. One-byte tests and a pair of Unicode-aware helpers
 * decide what counts as space. The trimming functions return views into the caller's text, which
 * must outlive them; the functions that return strings build copies. Nothing is kept between
 * calls.
 */
#include "AgentDoctor/Text/Strings.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ostrel::Strings {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of the horizontal space (tab or Unicode space separator) that starts at `at`, 0 when
// there is none.
std::size_t horizontalAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text[at] == ' ' || text[at] == '\t') return 1;
  if (at + 1 < text.size() && byte(at) == 0xC2 && byte(at + 1) == 0xA0) return 2;  // U+00A0
  if (at + 2 >= text.size()) return 0;
  const unsigned a = byte(at), b = byte(at + 1), c = byte(at + 2);
  if (a == 0xE1 && b == 0x9A && c == 0x80) return 3;                 // U+1680
  if (a == 0xE2 && b == 0x80 && (c <= 0x8A || c == 0xAF)) return 3;  // U+2000..U+200A, U+202F
  if (a == 0xE2 && b == 0x81 && c == 0x9F) return 3;                 // U+205F
  if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;                 // U+3000
  return 0;
}

// Length of the horizontal space that ends just before `end`, 0 when there is none.
std::size_t horizontalBefore(std::string_view text, std::size_t end) {
  // Tries one, two and three bytes back and accepts a space only when it fills the whole distance
  // to `end`. For a text ending in E3 80 80 (U+3000) the last byte and the last two match nothing,
  // the last three do. Testing `length <= end` first keeps the subtraction from wrapping.
  for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (length <= end && horizontalAt(text, end - length) == length) return length;
  }
  return 0;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trimWhitespace(std::string_view text) {
  while (!text.empty() && isWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trimHorizontal(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = horizontalAt(text, 0);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    const std::size_t length = horizontalBefore(text, text.size());
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would be found again and again without moving `at`, and the loop below would
  // not end.
  if (from.empty()) return std::string(text);
  std::string result;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    result.append(text.substr(at, found - at));
    result.append(to);
    // The search resumes behind the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    at = found + from.size();
  }
  result.append(text.substr(at));
  return result;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result.append(separator);
    result.append(parts[i]);
  }
  return result;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    // Neighbouring, leading and trailing separators give `end == at` and no piece: "a,,b" yields
    // "a" and "b". After the last piece `at` is size + 1, which ends the loop.
    if (end > at) pieces.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

std::vector<std::string> splitBlanks(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (isBlank(c)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::string lastComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string display(std::string_view path, std::string_view home) {
  // The path must be longer than the home folder before the byte behind it is read, and that byte
  // must be "/": with home "/home/a", "/home/ab/c" stays as it is and "/home/a/c" becomes "~/c".
  if (!home.empty() && path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    std::string shown = "~";
    shown.append(path.substr(home.size()));
    return shown;
  }
  return std::string(path);
}

long long truncatedNumber(double number) {
  if (!std::isfinite(number)) return 0;
  const double whole = std::trunc(number);
  // The largest long long, 2^63 - 1, rounds up to 2^63 as a double, so `>=` is needed: casting
  // 2^63 itself would be undefined.
  if (whole >= static_cast<double>(std::numeric_limits<long long>::max()) ||
      whole <= static_cast<double>(std::numeric_limits<long long>::min())) {
    return 0;
  }
  return static_cast<long long>(whole);
}

std::string truncated(double number) {
  return std::to_string(truncatedNumber(number));
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      point = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      point = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      point = c & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Six payload bits are appended per continuation byte: E2 82 AC goes from 0x2 over 0x82 to
      // 0x20AC.
      point = (point << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. Overlong
    // forms fail here, as C0 AF decodes to 0x2F, below 0x80; so do surrogates and values above
    // U+10FFFF.
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace ostrel::Strings

#include "OstrelApp/Models/Launch/TerminalText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace ostrel::TerminalText {
namespace {

struct TerminalCodePoint {
  UChar32 value;
  std::string_view bytes;
};

// Calls `each` with every code point of `text`; a byte that starts no valid sequence is one code
// point of its own (value -1).
template <class Each>
void forEachTerminalCodePoint(std::string_view text, Each each) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 value = 0;
    U8_NEXT(data, at, length, value);
    each(TerminalCodePoint{value, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start))});
  }
}

std::size_t codePointColumns(UChar32 value) {
  if (value < 0) return 1;
  if (value < 0x20 || (value >= 0x7f && value < 0xa0)) return 0;
  switch (u_charType(value)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
      return 0;
    default:
      break;
  }
  const auto eastAsian = u_getIntPropertyValue(value, UCHAR_EAST_ASIAN_WIDTH);
  return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

bool isWide(UChar32 value) {
  return codePointColumns(value) == 2;
}

// Marks a line does not start with, and marks a line does not end with.
bool keepsToPrevious(UChar32 value) {
  if (value < 0) return false;
  const auto type = u_charType(value);
  return type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION || type == U_OTHER_PUNCTUATION;
}
bool keepsToNext(UChar32 value) {
  if (value < 0) return false;
  const auto type = u_charType(value);
  return type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION;
}

// A run of characters that stays on one line, and whether a space stood before it.
struct LinePiece {
  std::string text;
  std::size_t columns = 0;
  bool spaceBefore = false;
};

std::vector<LinePiece> linePieces(std::string_view text) {
  std::vector<LinePiece> found;
  bool space = false;
  bool open = false;  // the last piece may take more characters
  UChar32 previous = 0;
  forEachTerminalCodePoint(text, [&](const TerminalCodePoint& point) {
    if (point.value == ' ') {
      space = true;
      open = false;
      return;
    }
    const bool breakHere =
        (isWide(previous) || isWide(point.value)) && !keepsToPrevious(point.value) && !keepsToNext(previous);
    if (!open || breakHere) {
      found.push_back({{}, 0, space && !found.empty()});
      space = false;
      open = true;
    }
    found.back().text += point.bytes;
    found.back().columns += codePointColumns(point.value);
    previous = point.value;
  });
  return found;
}

}  // namespace

std::size_t columns(std::string_view text) {
  std::size_t total = 0;
  forEachTerminalCodePoint(text, [&](const TerminalCodePoint& point) { total += codePointColumns(point.value); });
  return total;
}

std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> lines;
  std::string line;
  std::size_t used = 0;
  const auto end = [&] {
    if (!line.empty()) lines.push_back(line);
    line.clear();
    used = 0;
  };
  for (const LinePiece& piece : linePieces(text)) {
    const std::size_t gap = !line.empty() && piece.spaceBefore ? 1 : 0;
    if (!line.empty() && used + gap + piece.columns > width) end();
    if (!line.empty() && gap != 0) {
      line += ' ';
      ++used;
    }
    if (piece.columns <= width - used) {
      line += piece.text;
      used += piece.columns;
      continue;
    }
    // Wider than a whole line: cut where each line is full.
    forEachTerminalCodePoint(piece.text, [&](const TerminalCodePoint& point) {
      const std::size_t columns = TerminalText::columns(point.bytes);
      if (!line.empty() && used + columns > width) end();
      line += point.bytes;
      used += columns;
    });
  }
  end();
  return lines;
}

}  // namespace ostrel::TerminalText

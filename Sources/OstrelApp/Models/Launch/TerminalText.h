#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text laid out for a terminal, as the command line's usage is: widths in the columns a terminal
// gives each character, lines broken where a reader expects them.
namespace ostrel::TerminalText {

// The columns UTF-8 text takes: two for a wide or full-width character (Chinese, Japanese and
// Korean characters, full-width punctuation), none for a combining mark or a control character,
// one for every other character (also the ambiguous ones, as terminals draw them by default).
// Bytes that are no UTF-8 count one column each.
std::size_t columns(std::string_view text);

// One paragraph (no line feeds) as lines of at most `width` columns: broken at spaces, and, in
// text that does not set its words apart (Chinese), before or after a wide character, except
// before a closing or other punctuation mark and after an opening one ("（", "“"). Spaces at a
// break are dropped and runs of spaces count as one. A word wider than a whole line is cut where
// it reaches the width. No lines for a paragraph of nothing but spaces; `width` 0 counts as 1.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

}  // namespace ostrel::TerminalText

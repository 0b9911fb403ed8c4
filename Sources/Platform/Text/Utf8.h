#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::Utf8 {

// The bytes as UTF-8 text: valid sequences are kept as they are, and every invalid or cut-off
// sequence (its longest valid-looking start) becomes one U+FFFD replacement character. Other
// programs' output, process names and kernel paths come in as bytes and leave through here.
std::string repaired(std::string_view bytes);

// The text as one line to show: each control character (C0, DEL, C1, the line and paragraph
// separators, the direction controls U+202A to U+202E and U+2066 to U+2069) a space, the
// direction marks that take no room (U+200E, U+200F, U+061C) left out, and only its
// first `limit` characters, followed by "…" when there were more. A byte that starts no valid
// sequence counts as one character and stays as it is; the bytes after it count on their own.
std::string oneLine(std::string_view text, std::size_t limit);

// Appends the code point encoded as UTF-8 (one to four bytes). A surrogate or a value above
// U+10FFFF is encoded by the same bit pattern, which is no valid UTF-8: callers that decode
// escapes replace or pair those first where it matters.
void append(std::string& out, char32_t code);

}  // namespace ostrel::Utf8

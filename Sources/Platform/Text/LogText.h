#pragma once

#include <string>
#include <string_view>

namespace ostrel::LogText {

// `text` made safe for a line of a log: "\" becomes "\\", line feed "\n", carriage return "\r",
// tab "\t", other control characters (and DEL) "\xHH". Of UTF-8 text, the characters that end a
// line or turn the text around in a reader that decodes it are escaped as "\u{HHHH}": the C1
// controls (NEL among them), the line and paragraph separators U+2028/U+2029 and the bidirectional
// controls (U+061C, U+200E/U+200F, U+202A-U+202E, U+2066-U+2069); a byte that is not part of valid
// UTF-8 is "\xHH", so no decoder can read it as one of them. Every other character stays. What a
// caller or a file name holds can then never end a line early, forge another one, or reorder one.
std::string escaped(std::string_view text);

}  // namespace ostrel::LogText

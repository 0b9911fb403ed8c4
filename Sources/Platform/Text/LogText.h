#pragma once

#include <string>
#include <string_view>

namespace ostrel::LogText {

// `text` made safe for a line of a log: "\" becomes "\\", line feed "\n", carriage return "\r",
// tab "\t", other control characters (and DEL) "\xHH"; every other byte stays. What a caller or a
// file name holds can then never end a line early nor forge another one.
std::string escaped(std::string_view text);

}  // namespace ostrel::LogText

#pragma once

#include <string>
#include <string_view>

namespace ostrel::Utf8 {

// The bytes as UTF-8 text: valid sequences are kept as they are, and every invalid or cut-off
// sequence (its longest valid-looking start) becomes one U+FFFD replacement character. Other
// programs' output, process names and kernel paths come in as bytes and leave through here.
std::string repaired(std::string_view bytes);

}  // namespace ostrel::Utf8

#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Bytes read from another program or device as UTF-8 text: every byte sequence that is not valid
// UTF-8 (a stray continuation byte, a truncated or overlong sequence, a surrogate, a code point
// above U+10FFFF) becomes U+FFFD, so the result is always valid UTF-8.
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace ostrel

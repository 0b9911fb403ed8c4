#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::Graphemes {

// User-perceived characters (grapheme clusters, as ICU finds them) of UTF-8 text: an accented
// letter written as two code points, a flag or a family emoji count as one.
std::size_t count(std::string_view text);

// The first `limit` user-perceived characters, never cutting one apart; the whole text when it
// has no more than that.
std::string prefix(std::string_view text, std::size_t limit);

}  // namespace ostrel::Graphemes

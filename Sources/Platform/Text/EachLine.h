#pragma once

#include <cstddef>
#include <string_view>

namespace ostrel {

// Calls `visit` with each line of the text, without its line feed; a final line without one
// counts, an empty text has no line.
template <class Visit>
void eachLine(std::string_view text, Visit visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace ostrel

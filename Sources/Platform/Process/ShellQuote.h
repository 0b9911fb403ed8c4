#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// One word for a POSIX shell line, whatever it holds: the value in single quotes, each single
// quote inside written as '\'' (close, escaped quote, reopen). "it's" gives 'it'\''s'.
std::string shellQuote(std::string_view value);

}  // namespace ostrel

#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The text with the ASCII letters A to Z in lower case; every other byte (UTF-8 included) as it
// is. Program names and paths are compared this way, as the platform compares them.
std::string asciiLowercase(std::string_view text);

}  // namespace ostrel

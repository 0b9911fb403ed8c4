#pragma once

#include <string>

namespace ostrel {

// A path as the Apps page shows it: inside the home folder as "~" followed by the rest, its
// leading "/" included ("/Users/me/Library/X" gives "~/Library/X"); any other path unchanged,
// the home folder itself and "/Users/meX/file" included.
std::string homeRelative(const std::string& path, const std::string& home);

}  // namespace ostrel

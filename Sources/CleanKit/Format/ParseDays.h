#pragma once

#include <optional>
#include <string_view>

namespace ostrel {

// A number of days typed as text: "30", "30d", "2w" (14), "3m" (90, months), "1y" (365), case
// and surrounding blanks ignored. Nothing for anything else, for negative numbers and for counts
// that do not fit.
std::optional<long long> parseDays(std::string_view text);

}  // namespace ostrel

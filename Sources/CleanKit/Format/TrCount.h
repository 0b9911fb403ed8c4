#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A counted phrase: the singular key when `count` is exactly 1, else the plural key (0 and
// negative counts included), translated, then formatted with the count as "%1$@" and the further
// texts as "%2$@", "%3$@", ... .
std::string trCount(long long count, std::string_view singular, std::string_view plural,
                    const std::vector<std::string>& further = {});

// A number of days typed as text: "30", "30d", "2w" (14), "3m" (90, months), "1y" (365), case
// and surrounding blanks ignored. Nothing for anything else, for negative numbers and for counts
// that do not fit.
std::optional<long long> parseDays(std::string_view text);

}  // namespace ostrel

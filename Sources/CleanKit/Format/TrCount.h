#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A counted phrase: the singular key when `count` is exactly 1, else the plural key (0 and
// negative counts included), translated, then formatted with the count as "%1$@" and the further
// texts as "%2$@", "%3$@", ... .
std::string trCount(long long count, std::string_view singular, std::string_view plural,
                    const std::vector<std::string>& further = {});

}  // namespace ostrel

#pragma once

#include <string_view>

namespace ostrel::OstrelVersion {

// The product version shared by the app and the helper daemon.
inline constexpr std::string_view string = "1.1.13";

// Orders version texts with digit runs compared as numbers ("1.1.10" after "1.1.9", "1.2" after
// "1.1.13") and everything else character by character. Negative, zero or positive like strcmp.
int compare(std::string_view a, std::string_view b);

}  // namespace ostrel::OstrelVersion

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The system values the program asks the kernel for by name. Only "hw.model" (the machine model,
// "Mac14,6") is known; it comes from the simulated machine. Nothing for any other name.
std::optional<std::string> sysctlString(std::string_view name);

}  // namespace ostrel

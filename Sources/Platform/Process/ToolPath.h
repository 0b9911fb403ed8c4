#pragma once

#include <filesystem>
#include <string_view>

namespace ostrel {

// Where a system tool that this machine lacks is found (our stand-ins of "launchctl",
// "osascript", "open"): the path in the environment variable `variable` when it is set and not
// empty, else the program of that name beside the running program (as laid out in the
// application folder), else `fallback`.
std::filesystem::path toolPath(std::string_view name, const char* variable,
                               const std::filesystem::path& fallback);

}  // namespace ostrel

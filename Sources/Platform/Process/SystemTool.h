#pragma once

#include <string>
#include <string_view>

namespace ostrel::SystemTool {

// How to start a system tool that this platform lacks and the program brings a stand-in of
// ("diskutil", "tmutil"): by its name when the search path finds one (a test puts a fake first
// on the path), else the program's own copy beside the running executable (the application
// folder's Contents/MacOS), else by its name, which then fails to start like any missing tool.
std::string command(std::string_view name);

}  // namespace ostrel::SystemTool

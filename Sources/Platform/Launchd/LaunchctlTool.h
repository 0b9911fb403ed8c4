#pragma once

#include <filesystem>

namespace ostrel {

// The launchctl program that stands in for the system's "/bin/launchctl": $OSTREL_LAUNCHCTL when
// set, else the "launchctl" beside the running program (the app bundle ships one), else
// "/bin/launchctl".
std::filesystem::path launchctlTool();

}  // namespace ostrel

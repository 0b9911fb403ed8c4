#pragma once

#include <filesystem>

namespace ostrel {

// The program that answers metadata queries: $OSTREL_MDFIND when set, else the "mdfind" beside
// the running program (the app bundle ships our stand-in there), else "mdfind", looked up on the
// search path like any tool (none is installed on this system unless someone puts one there).
std::filesystem::path mdfindTool();

}  // namespace ostrel

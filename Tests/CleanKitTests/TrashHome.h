#pragma once

#include <string>

namespace ostrel::testing {

// The "files" folder of the test process's freedesktop Trash.
std::string trashFiles();
// The temporary folder that holds the test process's Trash and HOME; trees that must be on the
// Trash's volume are made below it.
std::string scratchRoot();

}  // namespace ostrel::testing

#pragma once

#include <optional>
#include <string>

namespace ostrel::FileContents {

// The whole file as bytes; none when it cannot be opened or read (missing, a folder, no
// permission, a process that ended under /proc). Never throws.
std::optional<std::string> read(const std::string& path);

}  // namespace ostrel::FileContents

#pragma once

#include <optional>
#include <string>

namespace ostrel::FileIdentity {

// "<device>:<inode>" in decimal, device first, so that a scan can later check that a path still
// names the same file. A symbolic link is identified itself, not its target. None when the path
// cannot be examined (missing, or a folder above it may not be searched).
std::optional<std::string> of(const std::string& path);

}  // namespace ostrel::FileIdentity

#pragma once

#include <optional>
#include <string>

namespace ostrel {
class UserFiles;
}

namespace ostrel::FileIdentity {

// "<device>:<inode>" in decimal, device first, so that a scan can later check that a path still
// names the same file. A symbolic link is identified itself, not its target. None when the path
// cannot be examined (missing, or a folder above it may not be searched) or leads onto a share
// that is not answered. The first form goes through a gate of its own for the user's home; a
// reader that has one for its run passes it.
std::optional<std::string> of(const std::string& path);
std::optional<std::string> of(const std::string& path, const UserFiles& files);

}  // namespace ostrel::FileIdentity

#pragma once

#include <optional>
#include <string>

namespace ostrel {

// The platform's metadata index records when a user last opened a file. Here that is the file's
// access time as the file system keeps it (updated on the first read after a change, and at most
// daily after that, under the usual "relatime" mounts).
namespace LastUsed {

// Seconds since 1970; nothing when the file (not following a final symbolic link) cannot be
// examined.
std::optional<double> seconds(const std::string& path);

}  // namespace LastUsed
}  // namespace ostrel

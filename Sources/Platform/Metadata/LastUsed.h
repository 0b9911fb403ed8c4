#pragma once

#include "Platform/Files/UserFiles.h"

#include <optional>
#include <string>

namespace ostrel {

// The platform's metadata index records when a user last opened a file. Here that is the file's
// access time as the file system keeps it (updated on the first read after a change, and at most
// daily after that, under the usual "relatime" mounts).
namespace LastUsed {

// Seconds since 1970; nothing when the file (not following a final symbolic link) cannot be
// examined, or leads onto a share that may not answer (asked through `files`, the run's gate;
// without one, a gate of its own for the home in use).
std::optional<double> seconds(const std::string& path);
std::optional<double> seconds(const std::string& path, const UserFiles& files);

}  // namespace LastUsed
}  // namespace ostrel

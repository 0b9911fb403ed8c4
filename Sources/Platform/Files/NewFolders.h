#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace ostrel::NewFolders {

// Makes `folder` and every missing folder above it, each with exactly `mode` whatever the umask:
// a folder is made private (0700) and given its mode once it is there. A folder that exists is
// left as it is, whoever made it. Returns the folders made, outermost first. Throws
// std::system_error naming the folder that could not be made (those made before it stay).
std::vector<std::filesystem::path> make(const std::filesystem::path& folder, mode_t mode = 0755);

}  // namespace ostrel::NewFolders

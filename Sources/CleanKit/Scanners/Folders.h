#pragma once

#include <string>

namespace ostrel {

// What the session scanners may conclude about a project folder they did not find.
namespace Folders {

// Whether the folder is known to be gone: it does not exist (not merely unreadable), and the
// folder above it exists and is not empty. A path below an unmounted volume (its parent missing,
// or an empty mount point left behind), one that cannot be examined, and one that lies on a network
// or FUSE mount or is reached through a link onto one (nothing there is asked) are not taken for
// gone.
bool gone(const std::string& path);

}  // namespace Folders
}  // namespace ostrel

#pragma once

#include <string>

namespace ostrel::VirtualFileSystem {

// Whether the path lies on one of the kernel's own views rather than on stored files: proc, sysfs,
// cgroups, debugfs, tracefs, securityfs, bpf, pstore, efivarfs, configfs, devpts, mqueue, nsfs,
// binfmt_misc and automount points. Their sizes are no disk space, and walking /proc or /sys never
// ends well. (Memory-backed file systems such as tmpfs hold real files and are not among them.)
// False when it cannot be told.
bool contains(const std::string& path);

}  // namespace ostrel::VirtualFileSystem

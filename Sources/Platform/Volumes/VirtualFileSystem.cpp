/*
 * Asks the kernel which type of file system holds a path and looks that type up in a fixed table
 * of magic numbers. It keeps no state, so each call makes a fresh statfs query.
 */
#include "Platform/Volumes/VirtualFileSystem.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <array>

namespace ostrel::VirtualFileSystem {
namespace {

// Magic numbers the kernel gives in statfs's f_type.
constexpr std::array<unsigned long, 16> virtualTypes = {PROC_SUPER_MAGIC,
                                                        SYSFS_MAGIC,
                                                        CGROUP_SUPER_MAGIC,
                                                        CGROUP2_SUPER_MAGIC,
                                                        DEBUGFS_MAGIC,
                                                        TRACEFS_MAGIC,
                                                        SECURITYFS_MAGIC,
                                                        BPF_FS_MAGIC,
                                                        PSTOREFS_MAGIC,
                                                        EFIVARFS_MAGIC,
                                                        0x62656570 /* configfs */,
                                                        DEVPTS_SUPER_MAGIC,
                                                        0x19800202 /* mqueue */,
                                                        AUTOFS_SUPER_MAGIC,
                                                        NSFS_MAGIC,
                                                        BINFMTFS_MAGIC};

}  // namespace

bool contains(const std::string& path) {
  struct statfs volume {};
  // statfs follows symbolic links, so a link is judged by the file system its target lies on. A
  // missing path or a refused query ends here as false, which callers cannot tell apart from an
  // ordinary file system.
  if (::statfs(path.c_str(), &volume) != 0) return false;
  // The type of f_type varies between architectures and is often signed; converting it first lets
  // it be compared with the unsigned table entries.
  const auto type = static_cast<unsigned long>(volume.f_type);
  for (const unsigned long known : virtualTypes) {
    if (type == known) return true;
  }
  return false;
}

}  // namespace ostrel::VirtualFileSystem

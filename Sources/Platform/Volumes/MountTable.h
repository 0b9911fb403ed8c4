#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The mounts of this process's mount namespace, as the kernel lists them in mountinfo:
//
//   36 35 98:0 / /boot rw,noatime shared:2 - ext4 /dev/vda1 rw
//   37 35 0:21 / /proc rw,nosuid shared:12 - proc proc rw
//
// (mount id, parent id, major:minor, root within the file system, mount point, options, optional
// fields up to "-", file-system type, source, super options). The fields are separated by one space
// each; space, tab, line feed and backslash inside a field are written as octal escapes such as
// \040, every other byte (a carriage return, a form feed) as it is, and a source may be empty.
struct MountTable {
  struct Mount {
    std::uint64_t device = 0;  // as st_dev gives it
    std::string root;          // the part of the file system mounted here ("/" for all of it)
    std::string point;
    std::string type;
    std::string source;  // "/dev/vda1", or a name such as "proc" or "tmpfs"
    std::uint64_t id = 0;  // the kernel's mount id, as statx gives it
  };
  std::vector<Mount> mounts;  // in the kernel's order

  // Lines that cannot be read are skipped.
  static MountTable parse(std::string_view mountinfo);
  // <proc root>/self/mountinfo; nothing when it cannot be read.
  static std::optional<MountTable> current();

  // The first mount of that device (its whole file system when one mounts it from its root).
  const Mount* mountOf(std::uint64_t device) const;

  // The mount a resolved absolute path lies on: the one whose point is the nearest folder above it
  // (or the path itself), the last mounted there where several are. None for a relative path.
  const Mount* holding(std::string_view path) const;
};

}  // namespace ostrel

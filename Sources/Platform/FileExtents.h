#pragma once

#include <cstdint>
#include <optional>

namespace ostrel::FileExtents {

// Whether files on the volume of this open file can share blocks with other files (copy-on-write
// clones, "reflinks"): true on btrfs, XFS and bcachefs. On other volumes a file's private size is
// its allocated size.
bool volumeMayShareBlocks(int fd);

// The bytes of the open regular file that no other file shares: the sum of its extents that the
// kernel does not flag as shared. Nothing when the volume cannot map extents.
std::optional<std::int64_t> unsharedBytes(int fd);

}  // namespace ostrel::FileExtents

/*
 * Judges from the filesystem type whether blocks can be shared, and sums a file's unshared extents
 * by paging through the kernel's extent map.
 */
#include "Platform/FileExtents.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include <vector>

namespace ostrel::FileExtents {
namespace {

constexpr unsigned long btrfsMagic = 0x9123683E;
constexpr unsigned long xfsMagic = 0x58465342;
constexpr unsigned long bcachefsMagic = 0xCA451A4E;

}  // namespace

bool volumeMayShareBlocks(int fd) {
  struct statfs volume {};
  if (::fstatfs(fd, &volume) != 0) return false;
  const auto type = static_cast<unsigned long>(volume.f_type);
  return type == btrfsMagic || type == xfsMagic || type == bcachefsMagic;
}

std::optional<std::int64_t> unsharedBytes(int fd) {
  constexpr unsigned batch = 128;
  std::vector<unsigned char> buffer(sizeof(fiemap) + batch * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  std::int64_t unshared = 0;
  std::uint64_t start = 0;
  // Each round maps at most 128 extents from start on, so 300 take three rounds.
  for (;;) {
    // The kernel answers in this same buffer, so the request is cleared and rebuilt each round.
    std::fill(buffer.begin(), buffer.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = batch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
    // An empty file ends here with 0, as it has no extent to carry the last flag.
    if (map->fm_mapped_extents == 0) return unshared;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) == 0)
        unshared += static_cast<std::int64_t>(extent.fe_length);
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) return unshared;
      // An extent of 8192 bytes at 4096 moves start to 12288.
      start = extent.fe_logical + extent.fe_length;
    }
  }
}

}  // namespace ostrel::FileExtents

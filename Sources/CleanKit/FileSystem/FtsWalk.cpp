/*
 * Measures a folder tree entry by entry with fts, the root included, and adds up blocks, file
 * count and newest date. Files with several links are held in a table during the walk, and their
 * bytes are settled only after the last entry, when it is known how many links were met.
 */
#include "CleanKit/FileSystem/FtsWalk.h"

#include "CleanKit/FileSystem/FS.h"

#include "Platform/Files/MountPoints.h"

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

namespace ostrel::FtsWalk {

TreeSize size(const std::string& root, bool trackNewest,
              const std::shared_ptr<ScanCancellation>& cancellation) {
  TreeSize sum;
  std::string rootCopy = root;
  char* const paths[] = {rootCopy.data(), nullptr};
  // FTS_NOCHDIR matters because the working folder is shared by all threads; it also keeps
  // fts_path usable from AT_FDCWD below.
  FTS* walk = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
  if (walk == nullptr) return sum;

  struct Links {
    nlink_t links = 0;
    nlink_t seen = 0;
    std::int64_t bytes = 0;
  };
  std::unordered_map<ino_t, Links> hardLinks;
  std::int64_t newest = 0;
  std::uint64_t count = 0;
  dev_t rootDevice = 0;
  std::optional<std::uint64_t> rootMount;
  while (FTSENT* entry = ::fts_read(walk)) {
    ++count;
    if (count % 1024 == 0 && cancellation && cancellation->isCancelled()) break;
    switch (entry->fts_info) {
      case FTS_DP:
        // The second visit to a folder, after its contents; counting it would double its blocks.
        continue;
      case FTS_DNR:
      case FTS_ERR:
      case FTS_NS:
        // An unreadable folder comes back a second time with FTS_DNR after it was counted as
        // FTS_D; only the denial is new.
        if (entry->fts_errno == EACCES || entry->fts_errno == EPERM) sum.denied = true;
        continue;
      default:
        break;
    }
    const struct stat& status = *entry->fts_statp;
    // The root is read first, so both values are set before any entry below is compared with them.
    if (entry->fts_level == FTS_ROOTLEVEL) {
      rootDevice = status.st_dev;
      rootMount = MountPoints::id(AT_FDCWD, entry->fts_path);
    }
    // A mount point: another volume, or another folder of this one bound here; not part of the tree.
    if (S_ISDIR(status.st_mode) && entry->fts_level != FTS_ROOTLEVEL &&
        (status.st_dev != rootDevice || MountPoints::id(AT_FDCWD, entry->fts_path) != rootMount)) {
      if (status.st_dev != rootDevice) sum.otherDevice = true;
      ::fts_set(walk, entry, FTS_SKIP);
      continue;
    }
    const std::int64_t allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
    const bool folder = S_ISDIR(status.st_mode);
    // Folders are excepted because their link count may reflect subfolders rather than other
    // names.
    if (!folder && status.st_nlink >= 2) {
      auto [link, inserted] = hardLinks.try_emplace(status.st_ino);
      if (!inserted) {
        link->second.seen += 1;
        // The first link met already gave the count, blocks and dates of this inode.
        continue;
      }
      link->second = Links{status.st_nlink, 1, allocated};
      sum.files += 1;
      sum.allocated += allocated;
    } else {
      if (!folder) sum.files += 1;
      sum.allocated += allocated;
      sum.bytes += allocated;
    }
    if (trackNewest) {
      newest = std::max(newest, FS::newestSeconds(status.st_mtim.tv_sec, status.st_ctim.tv_sec));
    }
  }
  ::fts_close(walk);
  for (const auto& [inode, link] : hardLinks) {
    // A 4096-byte file with 3 links, 2 of them met, adds 4096 to allocated but nothing to bytes,
    // since removing the tree would not free it.
    if (link.seen >= link.links) sum.bytes += link.bytes;
  }
  if (trackNewest && newest >= 1) sum.newest = IsoDate::fromSeconds(newest);
  return sum;
}

}  // namespace ostrel::FtsWalk

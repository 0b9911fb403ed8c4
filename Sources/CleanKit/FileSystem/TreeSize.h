#pragma once

#include "CleanKit/Model/IsoDate.h"

#include <cstdint>
#include <optional>

namespace ostrel {

// What a file or folder tree occupies.
struct TreeSize {
  // Space a removal of the tree would give back: allocated space, a hard-linked file counted only
  // when all of its links lie inside the tree, and a cloned file's unshared size where private
  // sizes were asked for.
  std::int64_t bytes = 0;
  // Allocated space, every hard-linked file counted once.
  std::int64_t allocated = 0;
  // Entries that are not folders, every hard-linked file counted once.
  std::int64_t files = 0;
  // Latest change seen, in whole seconds; absent when nothing was dated.
  std::optional<Date> newest;
  // Some part of the tree (or the path itself) could not be read for lack of permission.
  bool denied = false;
  // A folder on another device lies in the tree and was left out: a file system of its own with
  // no line in the mount table (a btrfs subvolume), or a mount. Not the tree's to remove.
  bool otherDevice = false;
};

// Sums sizes and counts; denied (and otherDevice) when either is; the later of the two dates (the right one wins
// only when present and later).
TreeSize operator+(const TreeSize& left, const TreeSize& right);

}  // namespace ostrel

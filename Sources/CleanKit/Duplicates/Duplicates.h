#pragma once

#include "CleanKit/Duplicates/DuplicateGroup.h"
#include "CleanKit/FileSystem/ScanCancellation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// Finds files with identical contents below a set of folders, reading as little as possible and
// on every core: files are grouped by size, then by their first 4 KiB (and the last 4 KiB of a
// file above 128 KiB), and only those still alike are read in full, once, side by side, each
// dropping out at its first difference; the holes of sparse files are looked up, not read. One copy
// of each contents found is hashed (SHA-256, the group's identity); a hash of the first and last
// 64 KiB orders the contents of one size.
namespace Duplicates {

// Folders never entered (dependency caches, version control, build output, the Trash, Library),
// by exact name, and by lower-cased extension (bundles and libraries).
const std::set<std::string>& skippedNames();
const std::set<std::string>& skippedExtensions();

struct Progress {
  std::string stage;  // "Listing files" or "Comparing contents", translated
  std::int64_t done = 0;
  std::int64_t total = 0;  // 0 while listing
};

// Regular files of at least `minimum` bytes below `roots` (symbolic links ignored, each file once
// even when reached twice, network and FUSE mounts inside a root left out unasked), grouped by
// identical contents, largest reclaimable first. The copies of a group are ordered oldest first
// (then shorter path, then by text). Cancellation during the listing gives no groups; during the
// comparison, the groups built so far. A file that cannot be opened or read, or that no longer has
// the size it was listed with when it is read, is no copy of anything. `progress` is called on the
// calling thread every 500 listed files (a file listed under two names counts twice here) and once
// per compared size.
std::vector<DuplicateGroup> find(const std::vector<std::string>& roots, std::int64_t minimum,
                                 const std::shared_ptr<ScanCancellation>& cancellation,
                                 const std::function<void(const Progress&)>& progress = nullptr);

}  // namespace Duplicates
}  // namespace ostrel

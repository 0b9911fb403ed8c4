#pragma once

#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/FileSystem/TreeSize.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Measures folder trees on every core (ParallelWalk: folders read in large batches, each entry's
// status taken relative to its open folder, no path lookups per file), and reads single folders
// and files the same way.
namespace BulkWalk {

// One directory entry with the attributes a walk reads (symbolic links not followed).
struct Entry {
  std::string name;
  bool isDir = false;
  bool isFile = false;        // a regular file
  std::int64_t modified = 0;  // seconds
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changed = 0;  // status-change seconds
  std::uint64_t fileID = 0;  // inode number
  std::uint32_t links = 0;
  std::int64_t allocated = 0;    // st_blocks x 512
  std::int64_t privateSize = 0;  // the allocated size until a private size is known
  std::uint64_t device = 0;
  int error = 0;  // why the attributes could not be read, or 0
};

// The entry of `name` from its status (none when the query failed with `error`).
Entry decode(const char* name, const struct stat* status, int error);

// Calls `visit` for every entry of the folder ("." and ".." left out) until it answers false; a
// network or FUSE mount point in it is left out unasked (MountsBelow). Returns 0, or the errno of
// opening or reading the folder (entries already visited stand).
int readFolder(const std::string& folder, const std::function<bool(const Entry&)>& visit);

// Measures the tree below `root` without leaving the volume `device` or the root's mount, and
// without asking a mount point the mount table lists below it anything (the root folder's own
// blocks and dates are not included; subfolders' are). Hard-linked files count once in `files`
// and `allocated` and in `bytes` only when every link lies inside the tree. With `privateSizes`,
// files of 512 KiB or more on volumes that can share blocks contribute only their unshared
// extents to `bytes`. The token is `cancellation`, else ScanCancellation::current(); a cancelled
// walk returns what it summed. Nothing when the root's volume cannot be read in batches; an
// unreadable root gives an empty tree with `denied`.
//
// With `search` and `found`, the same walk also lists into `found` (sorted) the regular files whose
// name matches one of `search.names` (fnmatch(3), case ignored) in the folders at most
// `search.deepest` levels below the root (the root is level 0), except in a LevelDB or RocksDB
// database's folder (one holding "CURRENT" and a "MANIFEST-…"), whose numbered logs are its data.
//
// With `watch`, the same walk shows the watch every folder it enters and every entry it reads, so
// that what a folder holds is told without reading it a second time; the walk ends as soon as the
// watch has what it looks for (the sums are then those of the part walked).
struct FileSearch {
  std::vector<std::string> names;
  std::uint32_t deepest = 0;
};

// What a measuring walk looks for beside the sizes, on the walk's threads (several folders at
// once, each folder on one thread at a time).
class Watch {
 public:
  // What the watch keeps of one folder while the walk is in it and below it.
  struct Folder {
    virtual ~Folder() = default;
  };

  virtual ~Watch() = default;
  // The walk opened the folder `name` (the root's: the path the walk was given), `depth` levels
  // below the root, from the folder `parent` (null for the root), every entry of which has been
  // seen and left. What the watch keeps for it; none to leave the folder unread: neither measured
  // nor watched, as if it were empty.
  virtual std::unique_ptr<Folder> enter(const Folder* parent, std::string_view name, std::uint32_t depth) = 0;
  // One entry of an entered folder (`fd` the folder, open), with its status: true when it gives
  // the watch what it looks for, which ends the walk.
  virtual bool entry(Folder& folder, int fd, std::string_view name, const struct stat& status) = 0;
  // Every entry of the folder has been seen (or the folder stopped being read): true as for
  // `entry`.
  virtual bool leave(Folder& folder) = 0;
};

std::optional<TreeSize> size(const std::string& root, bool trackNewest, std::uint64_t device,
                             std::shared_ptr<ScanCancellation> cancellation, bool privateSizes,
                             const FileSearch* search = nullptr, std::vector<std::string>* found = nullptr,
                             Watch* watch = nullptr);

struct FileSize {
  std::int64_t allocated = 0;
  std::int64_t privateSize = 0;  // the allocated size again where the volume shares no blocks
};

// The private size of the entry `name` of the open folder, a file on the volume `device` that can
// share blocks (ask FileExtents::volumeMayShareBlocks once per volume): its unshared bytes, never
// above `allocated`; `allocated` when they cannot be had.
std::int64_t privateSize(int folder, const char* name, std::int64_t allocated, std::uint64_t device);

// One entry's allocated and private size (symbolic links not followed); nothing when it cannot be
// examined.
std::optional<FileSize> fileSize(const std::string& path);

}  // namespace BulkWalk
}  // namespace ostrel

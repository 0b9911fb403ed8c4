#pragma once

#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Space/SpaceTree.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Walks one folder tree on one volume into a SpaceTree (the Space Lens view), keeps the last tree
// in a cache file, and tells when a file was last opened.
namespace SpaceLens {

// A file or folder smaller than this is folded into its parent's other bytes; a folder smaller
// than this gets no record (the root gets one whatever its size).
inline constexpr std::int64_t floor = 1048576;
// Children kept per folder; the rest are folded.
inline constexpr std::size_t maxChildren = 300;
// Regular files of at least this size go to the large-file list.
inline constexpr std::int64_t largeFile = 104857600;
// Threads that read folders at the same time.
inline constexpr unsigned threads = 16;

struct Progress {
  std::int64_t files = 0;  // non-folder entries counted so far
  std::int64_t bytes = 0;  // their counted bytes
  std::string current;     // the folder whose listing made this report
};

// Walks the tree below `root` (standardised; "~" is the home folder) without leaving its volume or
// entering a mount point, on `threads` threads (ParallelWalk), and blocks until the walk ends or
// `cancellation` is set. Sizes are allocated sizes; a single-link file of 512 KiB or more counts
// only the blocks it does not share with clones, and a file with several names counts once (at the
// first name met, later ones 0 bytes, still one file each). `progress` runs on the walking threads, at most
// once per 0.25 s (the first folder always reports), outside every lock of the walk.
//
// The mount points below the root are read from the mount table first and never asked anything
// (MountsBelow): each is listed once among its folder's children, after them, as an entry with
// `mount` set and no size; a walk of one of them on its own gives its measure (SpaceTree::withMount).
//
// A root that is missing, a symbolic link or not a folder gives a tree with `unreadable` holding
// the root alone, `complete` false and `duration` 0. A cancelled walk gives `complete` false, no
// record for the root nor for any folder with a subfolder left unread; folders read after the
// cancellation count as empty.
SpaceTree scan(const std::string& root, const std::shared_ptr<ScanCancellation>& cancellation,
               const std::function<void(const Progress&)>& progress = nullptr);

// What kind of mount a file-system type of the mount table is, in the language in force: "network
// mount" (NFS, SMB, sshfs, rclone...), "FUSE mount" (any other FUSE file system) or "separate mount"
// (a disk, a memory file system, a bind mount).
std::string mountKind(std::string_view type);

// "ostrel/space-lens.json" in the home's cache folder (SystemPaths::own(Base::cache)).
std::filesystem::path cacheURL();

// The cached tree when it is usable for `root` now: it decodes, was made for exactly that root,
// is complete, was made in the language in force and holds a record for the root. Nothing, unasked,
// when the file leads onto a network or FUSE share.
std::optional<SpaceTree> cached(const std::string& root, const std::filesystem::path& file);

// Writes a complete tree (making its folder) atomically; an incomplete one (a cancelled walk) is
// not written, so the last good tree stays; nor is one whose file leads onto a network or FUSE
// share. Failures are ignored.
void save(const SpaceTree& tree, const std::filesystem::path& file);

// When the file was last opened, as far as this machine records it (Platform/Metadata/LastUsed);
// nothing when it cannot be told.
std::optional<Date> lastOpened(const std::string& path);

}  // namespace SpaceLens
}  // namespace ostrel

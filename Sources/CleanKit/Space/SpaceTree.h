#pragma once

#include "AgentCore/Time/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// A mount point inside the tree (a disk, a network or FUSE file system, a bind mount of a folder
// shown elsewhere): the walk shows it, read from the mount table, but neither enters it nor asks it
// anything, and counts none of it in the folders around it. Its own measure is taken only on
// request, by a walk of its own.
struct SpaceMount {
  // The file-system type the mount table gives ("nfs4", "fuse.sshfs", "ext4") and what is mounted,
  // as the table names it ("server:/export", "/dev/sdb1"; may be empty).
  std::string type;
  std::string source;
  bool measured = false;  // the entry's sizes come from a walk of the mount itself

  bool operator==(const SpaceMount&) const = default;
};

// One file or folder of a Space Lens tree; identified by `path`.
struct SpaceEntry {
  std::string path;
  std::string name;  // the last path component
  bool isDir = false;
  std::int64_t bytes = 0;  // space taken (allocated); a folder's whole tree below it
  std::int64_t files = 0;  // 1 for a file; the non-folder entries below a folder
  // A file's later of modification and status-change time (whole seconds); a folder's latest such
  // time below it, absent when none was found.
  std::optional<Date> newest;
  // Set for a mount point (bytes and files 0 until it is measured on request); its measured
  // record carries it as well.
  std::optional<SpaceMount> mount;

  bool operator==(const SpaceEntry&) const = default;
};

// One measured folder: its entry, its largest children (at least 1 MiB, at most 300, largest
// first) followed by its mount points, and what was folded away. Right after a walk entry.bytes is
// the children's bytes plus `otherBytes` (mount points count for nothing there).
struct SpaceFolder {
  SpaceEntry entry;
  std::vector<SpaceEntry> children;
  std::int64_t otherBytes = 0;
  std::int64_t otherCount = 0;  // folded children, one each whatever they hold

  bool operator==(const SpaceFolder&) const = default;
};

// A regular file of at least 100 MiB; identified by `path`.
struct LargeFile {
  std::string path;
  std::int64_t bytes = 0;  // counted as for SpaceEntry
  Date modified;           // modification time, whole seconds

  bool operator==(const LargeFile&) const = default;
};

// The result of one Space Lens walk, and the content of its cache file: a record for every folder
// of at least 1 MiB that closed during the walk (and for the root when the walk reached its end),
// the large files, largest first, and the folders that could not be read to their end.
struct SpaceTree {
  std::string root;  // the standardised path walked
  Date scanned;      // when the walk started
  std::map<std::string, SpaceFolder> folders;
  std::vector<LargeFile> large;
  std::vector<std::string> unreadable;  // ascending
  bool complete = false;                // ended without being cancelled
  double duration = 0;                  // seconds
  std::optional<std::string> language;  // "en" or "zh-Hans"

  bool operator==(const SpaceTree&) const = default;

  // The record stored for exactly this path; nothing for a folder under 1 MiB, a file, or a path
  // outside the tree.
  const SpaceFolder* folder(const std::string& path) const;

  // The entries of the recorded folders from the root down to the path, root first, the path's
  // own last when it has a record; folders without a record are left out. Empty for a path that
  // is neither the root nor inside it.
  std::vector<SpaceEntry> trail(const std::string& path) const;

  // The tree after the given paths were removed: their records and large files go, their entries
  // leave their parents' children, and their bytes and files are taken off every recorded
  // ancestor (never below 0), whose children are sorted again, up to the measured mount they lie
  // in (whose entry in its folder goes down with it; the folders around a mount never counted
  // it). A path folded into its parent's other bytes, or whose parent has no record, changes
  // nothing. This tree is not changed.
  SpaceTree removing(const std::set<std::string>& paths) const;

  // The tree with a walk of one of its mount points grafted in: the walk's folder records join it
  // (its large files do not: the large-file list is the home's own), and the mount's entry in its
  // folder (and the walk's root record) take the walk's sizes, marked measured. The folders around
  // the mount keep their sizes. Nothing changes when the walk's root is no mount entry of this tree
  // or the walk did not reach its end.
  SpaceTree withMount(const SpaceTree& walk) const;
};

// The cache file's form: dates as seconds since 2001 (ReferenceDate), absent optionals left out.
// Reading throws on a missing key (but "newest", "mount" and "language") or a value of the wrong type.
void to_json(nlohmann::json& json, const SpaceEntry& entry);
void from_json(const nlohmann::json& json, SpaceEntry& entry);
void to_json(nlohmann::json& json, const SpaceFolder& folder);
void from_json(const nlohmann::json& json, SpaceFolder& folder);
void to_json(nlohmann::json& json, const LargeFile& file);
void from_json(const nlohmann::json& json, LargeFile& file);
void to_json(nlohmann::json& json, const SpaceTree& tree);
void from_json(const nlohmann::json& json, SpaceTree& tree);

}  // namespace ostrel

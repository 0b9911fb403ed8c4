#pragma once

#include "Platform/Volumes/MountTable.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The mount points strictly below one folder, read from this process's mount table before anything
// below the folder is touched. A walk or a check that knows them never has to ask a mount point,
// or what lies below one, for its status: a network or FUSE mount whose server or daemon stopped
// answering would hold that question for ever, and a bind mount would show a folder a second time.
class MountsBelow {
 public:
  // What is mounted, told by the file-system type alone (nothing is asked of the mount itself).
  enum class Kind {
    local,    // a disk, a memory file system, a bind mount of a local folder
    network,  // NFS, SMB, and the FUSE file systems that reach a server (sshfs, rclone, ...)
    fuse,     // any other FUSE file system (bindfs, an archive, a FUSE disk driver)
  };

  struct Point {
    std::string relative;     // below the folder ("mnt/server"), never empty
    MountTable::Mount mount;  // the last one mounted there
    Kind kind = Kind::local;
  };

  // None below anything.
  MountsBelow() = default;
  // This process's table (OwnMounts: the reading the calling thread shares, else one read now) for
  // `folder`, an absolute path. The folder's own path is resolved first: its parents' links, and
  // with `followLink` a link at its end too (else such a link is itself, and holds nothing). That
  // asks the folder itself for its status, never what lies below it. None when the path or the
  // table cannot be read.
  explicit MountsBelow(const std::string& folder, bool followLink = false);
  // The same from a table at hand, for `folder` as written and `resolved` its resolved path.
  MountsBelow(const std::string& folder, const std::string& resolved, const MountTable& table);

  bool empty() const { return points_.empty(); }
  // Outermost first.
  const std::vector<Point>& points() const { return points_; }
  // The folder as written and resolved.
  const std::string& folder() const { return folder_; }
  const std::string& resolved() const { return resolved_; }

  // For a path below the folder, spelled from the folder as written or resolved (anything else is
  // not below it): the mount point at that path; whether one lies strictly below it; the innermost
  // one strictly above it. Each looks up the points in order, never one by one.
  const Point* at(std::string_view path) const;
  bool holds(std::string_view path) const;
  const Point* around(std::string_view path) const;

  // Whether a network or FUSE mount point lies at the path or above it (below the folder), for a
  // path spelled from the folder as written or resolved: nothing there may be asked anything.
  bool onNetworkOrFuse(std::string_view path) const;

  // The same for a path relative to the folder ("" is the folder itself).
  const Point* atRelative(std::string_view relative) const;

  // Whether a mount point lies strictly below `start` and at or above `path`, both below the
  // folder (as written or resolved) and `path` below `start`: what lies there is another file
  // system's than `start`'s. Told by the table alone.
  bool between(std::string_view start, std::string_view path) const;

  static Kind kindOf(std::string_view type);
  // The path below the folder for one spelled from it, as written or resolved; "" for the folder
  // itself, nothing for a path elsewhere.
  std::optional<std::string_view> relativeOf(std::string_view path) const;

 private:
  MountsBelow(const std::string& folder, const std::string& resolved,
              const std::vector<const MountTable::Mount*>& mounts);

  std::string folder_;
  std::string resolved_;
  std::vector<Point> points_;
  std::vector<std::size_t> byRelative_;  // indices into points_, in the order of their relative paths
};

}  // namespace ostrel

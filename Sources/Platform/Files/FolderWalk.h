#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// The one walk through a folder to any depth that looks for what a folder holds (a work tree's
// metadata, a sync tool's marks, ...). It stays on the folder's own mount and follows no link, so
// it never waits on a network or FUSE mount in the folder and never leaves it through a link.
namespace ostrel::FolderWalk {

// A folder the walk has opened: its path (the top's as given, a folder below it as
// "<parent's path>/<name>"), its open descriptor, valid only during the visit, and how far below
// the top it lies (the top: 0).
struct Folder {
  const std::string& path;
  int fd;
  int depth;
};

// What the walk asks on its way. A visit that returns true ends the walk at once; a missing one
// asks nothing.
struct Visitor {
  // Each folder, once opened and before its listing is read.
  std::function<bool(const Folder&)> enter;
  // Each entry of a folder's listing but "." and "..", with its kind: S_IFDIR for a folder,
  // S_IFREG for a regular file, another kind (S_IFLNK for a link, a device, ...) or 0 (could not
  // be examined) for the rest, none of which is entered.
  std::function<bool(const Folder&, std::string_view name, mode_t kind)> entry;
  // Each folder that is there but could not be opened or listed whole (the top included; a
  // permission refused, a read failed): what it holds is not known.
  std::function<bool(const std::string& path)> unreadable;
};

// Walks the real folder `top` (a link there is not followed) and every folder below it on the
// same mount, breadth first: a folder's entries are all visited before the folders below it are
// entered, in the order of the listings, so what lies near the top is met first. Folders on
// another mount (bind mounts of the same device included) and folders that cannot be opened are
// passed over, with all below them (the latter told to `unreadable`; a folder that went away
// meanwhile is not). True when a visit ended the walk; false when it ran to its end or `top` is
// no folder. Never fails.
bool breadthFirst(const std::string& top, const Visitor& visitor);

}  // namespace ostrel::FolderWalk

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What tells a folder that a user keeps work in from a cache a program makes again. A folder
// found by its place and age (a child of a cache folder) proves nothing about what it holds:
// users clone repositories, keep git worktrees, sync folders, virtual environments and their
// exports there too, and deleting them loses work that exists nowhere else (or, for a synced
// folder, deletes it on every other device as well).
namespace UsersWork {

// What makes a folder a user's.
enum class Kind {
  workTree,    // a version-control work tree (WorkTree::isMark: ".git" folder or file, ".hg", ...)
  syncFolder,  // a folder a sync tool keeps in step with other devices or a server
  exports,     // a folder named "exports" or "export": what the user exported from a program
};

struct Finding {
  // The first thing met that makes the folder a user's; none when nothing does.
  std::optional<Kind> work;
  // Every folder holding a "pyvenv.cfg" (a Python virtual environment: the folder itself
  // included), outermost first, none inside another; empty when `work` is set.
  std::vector<std::string> virtualenvs;
};

// Looks through the real folder `folder` and everything below it on the same mount (links never
// followed, other mounts never entered, unreadable folders passed over):
//  - a work tree's metadata or a sync tool's mark at any depth;
//  - a folder named "exports" or "export" (letter case ignored) that is `folder` itself or lies
//    directly in it, where a program keeps what its user exported (deeper, such a name is a
//    package's code, as in the unpacked wheels a package cache holds);
//  - the virtual environments.
// The walk ends at the first thing that makes the folder a user's. A path that is no folder gives
// an empty finding. Never fails.
Finding in(const std::string& folder);

// Whether an entry of this name, in a folder, marks that folder as one a sync tool keeps in step:
// Syncthing's ".stfolder", ".stignore" and ".stversions"; the Nextcloud and ownCloud clients'
// journals (".sync_*.db", "._sync_*.db", ".csync_journal.db") and logs (".nextcloudsync.log",
// ".owncloudsync.log"); Dropbox's ".dropbox" and ".dropbox.cache"; MEGA's ".debris". (Resilio
// Sync's ".sync" folder is told by what it holds; `in` looks for it.)
bool isSyncMark(std::string_view name);

// The project a Poetry virtual environment belongs to, read from the folder name Poetry gives it:
// "<project>-<8 characters of a hash of the project's path>-py<major>.<minor>"
// ("notes-app-Xa3b_c9D-py3.11" -> "notes-app"); none for a name of another shape.
std::optional<std::string> poetryProject(std::string_view folderName);

}  // namespace UsersWork
}  // namespace ostrel

#pragma once

#include <stdexcept>
#include <string>

#include "Platform/FileDescriptor.h"

// The folders the repairs write their own files into (backups, the repair log) lie below the home
// folder, and what is written there can hold credentials. They are reached one component at a
// time without following symbolic links, and each must belong to this process's user: a link or
// a folder someone else owns could carry the copies out of the home folder or hide the record.
namespace ostrel::OwnFolder {

// A folder or file that may not be used; what() is the user-readable, translated reason naming
// the path.
class Refusal : public std::runtime_error {
 public:
  explicit Refusal(const std::string& reason) : std::runtime_error(reason) {}
};

// Opens the folder `path` (below `home`), creating missing folders with mode 0700. Throws Refusal
// when `path` is not below `home` or a component below the home folder is a symbolic link, not a
// folder, or not this user's; std::system_error (naming the path) when a folder cannot be opened
// or created for another reason. A path below one of the home's base folders that its user placed
// outside the home (SystemPaths::base: $XDG_DATA_HOME, $XDG_STATE_HOME, ...) is reached the same
// way from that base folder, which is made when missing.
FileDescriptor open(const std::string& path, const std::string& home);

// Opens the file `name` inside `folder` for writing with `flags` added (O_APPEND, O_CREAT,
// O_EXCL, ...; new files get mode 0600). Throws Refusal when it is a symbolic link, not a regular
// file, or not this user's, std::system_error for other failures; `shown` is the file's path for
// the reason.
FileDescriptor openFile(int folder, const std::string& name, int flags, const std::string& shown);

}  // namespace ostrel::OwnFolder

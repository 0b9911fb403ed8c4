#include "AgentDoctor/Actions/OwnFolder.h"

#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace ostrel::OwnFolder {
namespace {

[[noreturn]] void refuse(const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), path);
}

// Why `name` inside `folder` could not be opened: a link or another kind of file is named as
// such, anything else with the system's text.
[[noreturn]] void refuseEntry(int folder, const std::string& name, const std::string& path, int error,
                              bool wantFolder) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) throw Refusal(tr("%1$@ is a symbolic link", path));
    if (wantFolder && !S_ISDIR(info.st_mode)) throw Refusal(tr("%1$@ is not a folder", path));
  }
  refuse(path, error);
}

void requireOwn(int fd, const std::string& path, bool folder) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) refuse(path, errno);
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
    throw Refusal(folder ? tr("%1$@ is not a folder", path) : tr("%1$@ is not a regular file", path));
  }
  if (info.st_uid != ::geteuid()) throw Refusal(tr("%1$@ belongs to another user", path));
}

// The folder the walk to `path` starts from: the home folder when `path` lies below it, else the
// base folder (cache, config, data, state) of that home that holds it, which its user may have
// placed outside the home ($XDG_DATA_HOME=/data/me); none when `path` is below neither. Like the
// home folder, the base folder itself is the user's choice and is reached as it is named.
std::optional<std::string> startOf(const std::string& path, const std::string& home) {
  if (path.starts_with(home + "/")) return home;
  for (const auto kind : {SystemPaths::Base::cache, SystemPaths::Base::config, SystemPaths::Base::data,
                          SystemPaths::Base::state}) {
    std::string base = SystemPaths::base(kind, home).lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.size() > 1 && path.starts_with(base + "/")) return base;
  }
  return std::nullopt;
}

// Opens a base folder outside the home, making it (mode 0700, as the base-directory rules ask)
// and any missing folder above it first.
FileDescriptor openBase(const std::string& base, const std::string& home) {
  if (base != home) {
    for (std::size_t slash = base.find('/', 1); slash != std::string::npos; slash = base.find('/', slash + 1))
      ::mkdir(base.substr(0, slash).c_str(), 0700);
    ::mkdir(base.c_str(), 0700);
  }
  FileDescriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) refuse(base, errno);
  return folder;
}

}  // namespace

FileDescriptor open(const std::string& path, const std::string& home) {
  const std::optional<std::string> base = startOf(path, home);
  if (!base) throw Refusal(tr("refusing to touch protected path %1$@", path));
  const std::string prefix = *base + "/";
  FileDescriptor folder = openBase(*base, home);
  std::string reached = *base;
  std::size_t start = prefix.size();
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") throw Refusal(tr("refusing to touch protected path %1$@", path));
    reached += "/" + name;
    if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) refuse(reached, errno);
    FileDescriptor next(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) refuseEntry(folder.get(), name, reached, errno, true);
    requireOwn(next.get(), reached, true);
    folder = std::move(next);
  }
  return folder;
}

FileDescriptor openFile(int folder, const std::string& name, int flags, const std::string& shown) {
  // O_NONBLOCK: a named pipe put in the file's place must not hold the repair up.
  FileDescriptor file(
      ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0600));
  if (!file) refuseEntry(folder, name, shown, errno, false);
  requireOwn(file.get(), shown, false);
  const int status = ::fcntl(file.get(), F_GETFL);
  if (status == -1 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) == -1) refuse(shown, errno);
  return file;
}

}  // namespace ostrel::OwnFolder

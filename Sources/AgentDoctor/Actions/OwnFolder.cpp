#include "AgentDoctor/Actions/OwnFolder.h"

#include "OstrelL10n/L10n.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

FileDescriptor open(const std::string& path, const std::string& home) {
  const std::string prefix = home + "/";
  if (!path.starts_with(prefix)) throw Refusal(tr("refusing to touch protected path %1$@", path));
  FileDescriptor folder(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) refuse(home, errno);
  std::string reached = home;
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

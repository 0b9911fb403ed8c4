#include "Platform/Files/FolderWalk.h"

#include "Platform/Files/MountPoints.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel::FolderWalk {
namespace {

int openWalked(const char* path) {
  return ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// The kind of the entry, from the listing where it says, else from its status (links not followed).
mode_t listedKind(int folder, const struct dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return S_IFDIR;
    case DT_REG:
      return S_IFREG;
    case DT_UNKNOWN: {
      struct stat status {};
      return ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? status.st_mode & S_IFMT : 0;
    }
    default:
      return S_IFLNK;  // links, devices, FIFOs, sockets: nothing to look into
  }
}

struct Waiting {
  std::string path;
  int depth = 0;
};

}  // namespace

bool breadthFirst(const std::string& top, const Visitor& visitor) {
  // A folder that is there and still cannot be opened or listed: its contents are not known.
  const auto refused = [&](const std::string& path, int error) {
    return error != ENOENT && error != ENOTDIR && error != ELOOP && visitor.unreadable && visitor.unreadable(path);
  };
  const int topFD = openWalked(top.c_str());
  if (topFD < 0) return refused(top, errno);
  const std::optional<std::uint64_t> mount = MountPoints::id(topFD, "");
  ::close(topFD);
  std::deque<Waiting> waiting = {{top, 0}};
  while (!waiting.empty()) {
    const Waiting current = std::move(waiting.front());
    waiting.pop_front();
    const int fd = openWalked(current.path.c_str());
    if (fd < 0) {
      if (refused(current.path, errno)) return true;
      continue;
    }
    if (MountPoints::id(fd, "") != mount) {
      ::close(fd);
      continue;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      const int error = errno;
      ::close(fd);
      if (refused(current.path, error)) return true;
      continue;
    }
    const Folder folder{current.path, fd, current.depth};
    if (visitor.enter && visitor.enter(folder)) {
      ::closedir(listing);
      return true;
    }
    std::vector<std::string> folders;
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const mode_t kind = listedKind(fd, *entry);
      if (visitor.entry && visitor.entry(folder, name, kind)) {
        ::closedir(listing);
        return true;
      }
      if (kind == S_IFDIR) folders.emplace_back(name);
    }
    // readdir ends a listing it could not read with the reason in errno.
    const int listingError = errno;
    ::closedir(listing);
    if (listingError != 0 && refused(current.path, listingError)) return true;
    for (const std::string& name : folders) waiting.push_back({current.path + "/" + name, current.depth + 1});
  }
  return false;
}

}  // namespace ostrel::FolderWalk

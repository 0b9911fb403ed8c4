#include "Platform/Files/FolderWalk.h"

#include "Platform/Files/MountPoints.h"

#include <dirent.h>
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
  const int topFD = openWalked(top.c_str());
  if (topFD < 0) return false;
  const std::optional<std::uint64_t> mount = MountPoints::id(topFD, "");
  ::close(topFD);
  std::deque<Waiting> waiting = {{top, 0}};
  while (!waiting.empty()) {
    const Waiting current = std::move(waiting.front());
    waiting.pop_front();
    const int fd = openWalked(current.path.c_str());
    if (fd < 0) continue;
    if (MountPoints::id(fd, "") != mount) {
      ::close(fd);
      continue;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      continue;
    }
    const Folder folder{current.path, fd, current.depth};
    if (visitor.enter && visitor.enter(folder)) {
      ::closedir(listing);
      return true;
    }
    std::vector<std::string> folders;
    while (const struct dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const mode_t kind = listedKind(fd, *entry);
      if (visitor.entry && visitor.entry(folder, name, kind)) {
        ::closedir(listing);
        return true;
      }
      if (kind == S_IFDIR) folders.emplace_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : folders) waiting.push_back({current.path + "/" + name, current.depth + 1});
  }
  return false;
}

}  // namespace ostrel::FolderWalk

#include "CleanKit/Removal/PermanentRemoval.h"

#include "Platform/Files/MountPoints.h"
#include "OstrelL10n/SystemErrorText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ostrel::PermanentRemoval {
namespace {

std::string describe(int error) {
  return systemErrorText(error);
}

// Opens the folder `name` inside `parent` only if it is still the one `seen` describes: a folder
// put in its place between the look and the open is left alone (ESTALE).
int openSame(int parent, const std::string& name, const struct stat& seen) {
  const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat opened {};
  if (::fstat(folder, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    ::close(folder);
    errno = ESTALE;
    return -1;
  }
  return folder;
}

// Where a tree lies: its volume, and the mount it was reached through (a bind mount shows another
// folder of the same volume, so the device alone cannot tell it apart).
struct Place {
  dev_t device = 0;
  std::optional<std::uint64_t> mount;
};

// Deletes every entry of the open folder `folder` (which it closes), then nothing else. A folder
// on another volume or mount than `place` (a mount point) is neither entered nor deleted: what is
// mounted there is not part of the tree, and the walks that measured the tree stopped there too.
int emptyFolder(int folder, const Place& place) {
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    const int error = errno;
    ::close(folder);
    return error;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int result = 0;
  for (const std::string& name : names) {
    struct stat status {};
    if (::fstatat(::dirfd(listing), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && result == 0) result = errno;
      continue;
    }
    if (S_ISDIR(status.st_mode) &&
        (status.st_dev != place.device || MountPoints::id(::dirfd(listing), name.c_str()) != place.mount)) {
      if (result == 0) result = EBUSY;
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      const int child = openSame(::dirfd(listing), name, status);
      if (child < 0) {
        if (result == 0) result = errno;
        continue;
      }
      if (const int error = emptyFolder(child, place); error != 0 && result == 0) result = error;
      if (::unlinkat(::dirfd(listing), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && result == 0) {
        result = errno;
      }
    } else if (::unlinkat(::dirfd(listing), name.c_str(), 0) != 0 && errno != ENOENT && result == 0) {
      result = errno;
    }
  }
  ::closedir(listing);
  return result;
}

}  // namespace

std::optional<std::string> remove(const std::string& path, const std::optional<std::string>& identity) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return describe(EINVAL);
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (name == "." || name == "..") return describe(EINVAL);

  const int parentFolder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFolder < 0) return describe(errno);
  struct stat status {};
  int error = 0;
  if (::fstatat(parentFolder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
  } else if (identity && *identity != std::to_string(static_cast<std::uint64_t>(status.st_dev)) + ":" +
                                          std::to_string(static_cast<std::uint64_t>(status.st_ino))) {
    error = ESTALE;
  } else if (S_ISDIR(status.st_mode)) {
    // A mount point is left whole: emptying it would empty whatever is mounted there.
    const std::optional<std::uint64_t> mount = MountPoints::id(parentFolder, name.c_str());
    struct stat parentStatus {};
    const bool mountPoint = ::fstat(parentFolder, &parentStatus) != 0 || parentStatus.st_dev != status.st_dev ||
                            !mount || MountPoints::id(parentFolder, "") != mount;
    const int folder = mountPoint ? -1 : openSame(parentFolder, name, status);
    if (mountPoint) {
      error = EBUSY;
    } else if (folder < 0) {
      error = errno;
    } else {
      error = emptyFolder(folder, Place{status.st_dev, mount});
      if (error == 0 && ::unlinkat(parentFolder, name.c_str(), AT_REMOVEDIR) != 0) error = errno;
    }
  } else if (::unlinkat(parentFolder, name.c_str(), 0) != 0) {
    error = errno;
  }
  ::close(parentFolder);
  if (error == 0) return std::nullopt;
  return describe(error);
}

}  // namespace ostrel::PermanentRemoval

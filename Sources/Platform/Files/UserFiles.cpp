#include "Platform/Files/UserFiles.h"

#include "Platform/Files/OwnMounts.h"
#include "Platform/Files/SmallFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
namespace {

// Errors that say the device or the server behind a mount is gone, not that one path is missing.
bool mountGone(int error) {
  switch (error) {
    case EIO:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ECONNABORTED:
    case ECONNRESET:
    case ENXIO:
    case ENODEV:
    case ESTALE:
      return true;
    default:
      return false;
  }
}

bool atOrBelow(std::string_view path, std::string_view point) {
  if (point == "/") return true;
  return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

}  // namespace

UserFiles::UserFiles(std::string_view home) : home_(home) {
  if (const std::shared_ptr<const OwnMounts::Reading> reading = OwnMounts::current()) {
    table_ = std::make_shared<const MountTable>(reading->table());
    leads_ = LinkLeads(*table_, home);
  }
}

UserFiles::UserFiles(const MountTable& table, std::string_view home)
    : home_(home), table_(std::make_shared<const MountTable>(table)), leads_(*table_, home) {}

const MountTable::Mount* UserFiles::away(std::string_view path, bool followLast) const {
  const MountTable::Mount* mount = leads().onto(path, followLast);
  if (mount == nullptr) return nullptr;
  std::lock_guard guard(memory_->lock);
  if (std::find(memory_->leftOut.begin(), memory_->leftOut.end(), mount->point) == memory_->leftOut.end())
    memory_->leftOut.push_back(mount->point);
  return mount;
}

LinkLeads UserFiles::leads() const {
  std::lock_guard guard(memory_->lock);
  return leads_;
}

std::optional<std::string> UserFiles::resolved(std::string_view path) const { return leads().lead(path, true); }

std::optional<struct stat> UserFiles::status(std::string_view path, bool followLast) const {
  if (away(path, followLast) != nullptr) {
    errno = ENOTCONN;
    return std::nullopt;
  }
  const std::string spelled(path);
  struct stat found {};
  const int answer = followLast ? ::stat(spelled.c_str(), &found) : ::lstat(spelled.c_str(), &found);
  if (answer != 0) {
    const int error = errno;
    noteFailure(path, error);
    errno = error;  // for a caller that tells a denied path from a missing one
    return std::nullopt;
  }
  return found;
}

bool UserFiles::executable(std::string_view path) const {
  const std::optional<struct stat> found = status(path, true);
  return found && S_ISREG(found->st_mode) && ::access(std::string(path).c_str(), X_OK) == 0;
}

std::optional<std::vector<std::string>> UserFiles::names(std::string_view folder) const {
  std::optional<std::vector<Entry>> listed = entries(folder);
  if (!listed) return std::nullopt;
  std::vector<std::string> found;
  found.reserve(listed->size());
  for (Entry& entry : *listed) found.push_back(std::move(entry.name));
  return found;
}

std::optional<std::vector<UserFiles::Entry>> UserFiles::entries(std::string_view folder) const {
  if (away(folder, true) != nullptr) return std::nullopt;
  const std::string spelled(folder);
  DIR* listing = ::opendir(spelled.c_str());
  if (listing == nullptr) {
    noteFailure(folder, errno);
    return std::nullopt;
  }
  std::vector<Entry> found;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") found.push_back({std::string(name), entry->d_type == DT_DIR});
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) {
    noteFailure(folder, error);
    return std::nullopt;
  }
  return found;
}

std::vector<std::string> UserFiles::leftOut() const {
  std::lock_guard guard(memory_->lock);
  return memory_->leftOut;
}

std::optional<std::string> UserFiles::linkText(std::string_view path) const {
  if (away(path, false) != nullptr) return std::nullopt;
  const std::string spelled(path);
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlink(spelled.c_str(), text.data(), text.size());
  if (length < 0) {
    noteFailure(path, errno);
    return std::nullopt;
  }
  if (static_cast<std::size_t>(length) >= text.size()) return std::nullopt;  // cut short
  text.resize(static_cast<std::size_t>(length));
  return text;
}

FileDescriptor UserFiles::openFile(std::string_view path, int flags) const {
  if (away(path, (flags & O_NOFOLLOW) == 0) != nullptr) {
    errno = ENOENT;
    return FileDescriptor();
  }
  return FileDescriptor(open(path, flags | O_CLOEXEC));
}

std::optional<std::string> UserFiles::read(std::string_view path, std::size_t limit) const {
  if (away(path, true) != nullptr) return std::nullopt;
  std::string contents;
  const SmallFile::Outcome outcome = SmallFile::read(std::string(path), limit, contents);
  if (!outcome) {
    if (outcome.problem == SmallFile::Problem::unreadable || outcome.problem == SmallFile::Problem::missing)
      noteFailure(path, outcome.error);
    return std::nullopt;
  }
  return contents;
}

void UserFiles::noteFailure(std::string_view path, int error) const {
  if (!mountGone(error) || table_ == nullptr) return;
  // The path's end is not resolved again: that would ask the mount that just failed once more.
  const std::optional<std::string> reached = leads().lead(path, false);
  const MountTable::Mount* mount = reached ? table_->holding(*reached) : nullptr;
  if (mount == nullptr) return;
  std::lock_guard guard(memory_->lock);
  markFailed(*mount);
}

void UserFiles::noteFailure(std::uint64_t device, int error) const {
  if (!mountGone(error) || table_ == nullptr) return;
  std::lock_guard guard(memory_->lock);
  for (const MountTable::Mount& mount : table_->mounts) {
    if (mount.device == device) markFailed(mount);
  }
}

void UserFiles::markFailed(const MountTable::Mount& mount) const {
  // The home's own file system and the root's are never left out: every reader asks them anyway.
  if (mount.point == "/" || atOrBelow(home_, mount.point)) return;
  if (std::find(memory_->failed.begin(), memory_->failed.end(), mount.point) != memory_->failed.end()) return;
  memory_->failed.push_back(mount.point);
  // From now on the links' resolution takes that mount for a share: nothing on it is asked, and a
  // path that leads onto it is away.
  MountTable marked = *table_;
  for (MountTable::Mount& each : marked.mounts) {
    if (std::find(memory_->failed.begin(), memory_->failed.end(), each.point) != memory_->failed.end())
      each.type = "fuse.failed";
  }
  memory_->earlier.push_back(leads_);  // the mounts it named stay valid for those who hold them
  leads_ = LinkLeads(marked, home_);
}

int UserFiles::open(std::string_view path, int flags, mode_t mode) const {
  if (away(path, (flags & O_NOFOLLOW) == 0) != nullptr) {
    errno = ENOTCONN;
    return -1;
  }
  const int fd = ::open(std::string(path).c_str(), flags, mode);
  if (fd < 0) {
    const int error = errno;
    noteFailure(path, error);
    errno = error;
  }
  return fd;
}

int UserFiles::openAt(int folder, const char* name, int flags, std::uint64_t device) const {
  const int fd = ::openat(folder, name, flags);
  if (fd < 0) {
    const int error = errno;
    noteFailure(device, error);
    errno = error;
  }
  return fd;
}

int UserFiles::statusAt(int folder, const char* name, struct stat& status, int flags, std::uint64_t device) const {
  if (::fstatat(folder, name, &status, flags) == 0) return 0;
  const int error = errno;
  noteFailure(device, error);
  return error;
}

bool UserFiles::failed(std::uint64_t device) const {
  if (table_ == nullptr) return false;
  std::lock_guard guard(memory_->lock);
  return std::any_of(memory_->failed.begin(), memory_->failed.end(), [&](const std::string& point) {
    const MountTable::Mount* mount = table_->holding(point);
    return mount != nullptr && mount->point == point && mount->device == device;
  });
}

}  // namespace ostrel

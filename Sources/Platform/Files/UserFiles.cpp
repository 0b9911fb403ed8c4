#include "Platform/Files/UserFiles.h"

#include "Platform/Files/OwnMounts.h"
#include "Platform/Files/SmallFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The run's memory, shared by every copy of its gate.
struct UserFiles::Memory {
  std::mutex lock;
  std::shared_ptr<const LinkLeads> leads;  // the current resolution; remade when a mount fails
  std::vector<std::string> failed;         // mount points that answered with such an error
  std::vector<std::string> leftOut;        // mount points left out, in order
  std::vector<std::shared_ptr<const LinkLeads>>
      earlier;  // resolutions replaced, kept for the mounts they named
};

namespace {

bool atOrBelow(std::string_view path, std::string_view point) {
  if (point == "/") return true;
  return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

// The home as written, without the slashes at its end: "/home/a/" and "/home/a" are one home.
std::string_view homeSpelling(std::string_view home) {
  while (home.size() > 1 && home.ends_with('/')) home.remove_suffix(1);
  return home;
}

thread_local const UserFiles::Binding* boundHere = nullptr;

}  // namespace

UserFiles::UserFiles(std::string_view home) : home_(home), memory_(std::make_shared<Memory>()) {
  if (const std::shared_ptr<const OwnMounts::Reading> reading = OwnMounts::current()) {
    table_ = std::make_shared<const MountTable>(reading->table());
    memory_->leads = std::make_shared<const LinkLeads>(*table_, home);
  } else {
    memory_->leads = std::make_shared<const LinkLeads>();
  }
}

UserFiles::UserFiles(const MountTable& table, std::string_view home)
    : home_(home), table_(std::make_shared<const MountTable>(table)), memory_(std::make_shared<Memory>()) {
  memory_->leads = std::make_shared<const LinkLeads>(*table_, home);
}

UserFiles UserFiles::ofRun(std::string_view home) {
  const UserFiles* run = bound();
  if (run != nullptr && !home.empty() && homeSpelling(run->home_) == homeSpelling(home)) return *run;
  return UserFiles(home);
}

const UserFiles* UserFiles::bound() {
  return boundHere != nullptr ? boundHere->files() : nullptr;
}

UserFiles::Binding::Binding(const UserFiles* files)
    : files_(files),
      leads_(files != nullptr ? *files->leads() : LinkLeads()),
      keeping_(&leads_),
      previous_(boundHere) {
  boundHere = this;
}

UserFiles::Binding::~Binding() {
  boundHere = previous_;
}

const MountTable::Mount* UserFiles::away(std::string_view path, bool followLast) const {
  LinkLeads::Failure failure;
  const MountTable::Mount* mount = leads()->onto(path, followLast, &failure);
  if (mount == nullptr && failure.error != 0) {
    // A link on the way could not be read, its mount gone: that mount is failed from now on, and
    // the path, asked again, leads onto it unasked.
    noteFailure(failure);
    mount = leads()->onto(path, followLast);
  }
  if (mount == nullptr) return nullptr;
  std::lock_guard guard(memory_->lock);
  if (std::find(memory_->leftOut.begin(), memory_->leftOut.end(), mount->point) == memory_->leftOut.end())
    memory_->leftOut.push_back(mount->point);
  return mount;
}

std::shared_ptr<const LinkLeads> UserFiles::leads() const {
  std::lock_guard guard(memory_->lock);
  return memory_->leads;
}

std::optional<std::string> UserFiles::resolved(std::string_view path) const {
  LinkLeads::Failure failure;
  std::optional<std::string> reached = leads()->lead(path, true, &failure);
  if (failure.error != 0) noteFailure(failure);
  return reached;
}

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
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      // A file system that does not say in its listing: the entry itself is asked (a link is not
      // followed), on the file system just listed.
      struct stat status {};
      isFolder = ::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(status.st_mode);
      errno = 0;  // only the listing's own error ends it
    }
    found.push_back({std::string(name), isFolder});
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
  return FileDescriptor(opened(path, flags | O_CLOEXEC, 0));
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
  if (!LinkLeads::deviceGone(error) || table_ == nullptr) return;
  // The path's end is not resolved again: that would ask the mount that just failed once more.
  const std::optional<std::string> reached = leads()->lead(path, false);
  const MountTable::Mount* mount = reached ? table_->holding(*reached) : nullptr;
  if (mount == nullptr) return;
  std::lock_guard guard(memory_->lock);
  markFailed(*mount);
}

void UserFiles::noteFailure(const LinkLeads::Failure& failure) const {
  // The link's own path is where the failure was met (its end not followed, so not asked again).
  noteFailure(failure.path, failure.error);
}

void UserFiles::noteFailure(std::uint64_t device, int error) const {
  if (!LinkLeads::deviceGone(error) || table_ == nullptr) return;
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
  memory_->earlier.push_back(memory_->leads);  // the mounts it named stay valid for those who hold them
  memory_->leads = std::make_shared<const LinkLeads>(marked, home_);
}

int UserFiles::open(std::string_view path, int flags, mode_t mode) const {
  if (away(path, (flags & O_NOFOLLOW) == 0) != nullptr) {
    errno = ENOTCONN;
    return -1;
  }
  return opened(path, flags, mode);
}

int UserFiles::opened(std::string_view path, int flags, mode_t mode) const {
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

int UserFiles::statusAt(int folder, const char* name, struct stat& status, int flags,
                        std::uint64_t device) const {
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

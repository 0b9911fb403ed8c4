#include "Platform/Files/MountPoints.h"

#include "Platform/Files/OwnMounts.h"
#include "Platform/Volumes/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>

namespace ostrel::MountPoints {
namespace {

// The resolved path of the entry: its folder resolved through the descriptor's own link in /proc,
// the name appended as it is (a link at the end is itself).
std::optional<std::string> resolvedPath(int folder, const char* name) {
  std::error_code error;
  std::filesystem::path above;
  if (folder == AT_FDCWD) {
    above = std::filesystem::current_path(error);
  } else {
    above = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder), error);
  }
  if (error) return std::nullopt;
  const std::string_view entry = name != nullptr ? name : "";
  std::filesystem::path path = entry.starts_with('/') ? std::filesystem::path(entry) : above / entry;
  path = path.lexically_normal();
  if (!entry.empty() && path.has_parent_path() && path.has_filename()) {
    const std::filesystem::path parent = std::filesystem::weakly_canonical(path.parent_path(), error);
    if (!error) path = parent / path.filename();
  }
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::uint64_t> id(int folder, const char* name) {
  const char* entry = name != nullptr ? name : "";
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*entry == '\0' ? AT_EMPTY_PATH : 0);
  struct statx status {};
  // The mount id is the kernel's own: a network or FUSE file system is not asked to bring its
  // attributes up to date for it (it may no longer answer).
  if (::statx(folder, entry, flags | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) == 0) {
    if ((status.stx_mask & STATX_MNT_ID) != 0) return status.stx_mnt_id;
  } else if (errno != ENOSYS && errno != EINVAL) {
    return std::nullopt;  // missing, or not to be searched
  }
  // An older kernel: the nearest mount point above the resolved path.
  struct stat exists {};
  if (::fstatat(folder, entry, &exists, flags & ~AT_NO_AUTOMOUNT) != 0) return std::nullopt;
  const std::optional<std::string> path = resolvedPath(folder, entry);
  const std::shared_ptr<const OwnMounts::Reading> reading = path ? OwnMounts::current() : nullptr;
  const MountTable::Mount* mount = reading ? reading->table().holding(*path) : nullptr;
  if (mount == nullptr) return std::nullopt;
  return mount->id;
}

std::optional<std::uint64_t> id(const std::filesystem::path& path) { return id(AT_FDCWD, path.c_str()); }

bool crossed(const std::filesystem::path& base, const std::filesystem::path& path) {
  const std::optional<std::uint64_t> baseMount = id(base);
  const std::optional<std::uint64_t> pathMount = id(path);
  struct stat status {};
  if (baseMount && pathMount) {
    if (*baseMount != *pathMount) return true;
    // A btrfs subvolume is a file system of its own on the same mount: a folder whose device
    // differs from that of the folder it was reached from.
    struct stat baseStatus {};
    return ::stat(base.c_str(), &baseStatus) == 0 && ::lstat(path.c_str(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_dev != baseStatus.st_dev;
  }
  return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::filesystem::path> within(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return {};
  std::error_code error;
  std::filesystem::path resolved = folder.lexically_normal();
  if (resolved.has_filename() && resolved.has_parent_path() && resolved.parent_path() != resolved) {
    resolved = std::filesystem::weakly_canonical(resolved.parent_path(), error) / resolved.filename();
  } else {
    resolved = std::filesystem::weakly_canonical(resolved, error);
  }
  if (error) return {};
  std::string base = resolved.string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::shared_ptr<const OwnMounts::Reading> reading = OwnMounts::current();
  if (!reading) return {};
  std::vector<std::filesystem::path> points;
  for (const MountTable::Mount& mount : reading->table().mounts) {
    if (mount.point == base) {
      points.emplace_back(mount.point);
      break;
    }
  }
  std::set<std::string> seen;
  for (const MountTable::Mount* mount : reading->below(base)) {
    if (seen.insert(mount->point).second) points.emplace_back(mount->point);
  }
  std::sort(points.begin(), points.end(),
            [](const auto& a, const auto& b) { return a.string().size() < b.string().size(); });
  return points;
}

}  // namespace ostrel::MountPoints

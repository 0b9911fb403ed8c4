#include "CleanKit/FileSystem/FS.h"

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Files/PathForm.h"
#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/FtsWalk.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/SystemPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace ostrel::FS {

std::int64_t newestSeconds(std::int64_t modified, std::int64_t changed) {
  return std::max<std::int64_t>(countsStatusChanges ? std::max(modified, changed) : modified, 0);
}

namespace {

std::int64_t newestSeconds(const struct stat& status) {
  return FS::newestSeconds(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
}

thread_local const KeepOff* keptOffHere = nullptr;

TreeSize measure(const std::string& path, bool trackNewest, std::shared_ptr<ScanCancellation> cancellation,
                 bool privateSizes, const BulkWalk::FileSearch* search = nullptr,
                 std::optional<std::vector<std::string>>* found = nullptr, BulkWalk::Watch* watch = nullptr) {
  std::shared_ptr<ScanCancellation> token =
      cancellation ? std::move(cancellation) : ScanCancellation::current();
  if ((token && token->isCancelled()) || keptOff(path, false)) return {};
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    TreeSize nothing;
    nothing.denied = errno == EACCES || errno == EPERM;
    return nothing;
  }
  const std::int64_t allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
  if (!S_ISDIR(status.st_mode)) {
    TreeSize one;
    one.bytes = allocated;
    one.allocated = allocated;
    one.files = 1;
    if (privateSizes && S_ISREG(status.st_mode)) {
      if (const auto size = BulkWalk::fileSize(path)) {
        one.allocated = size->allocated;
        one.bytes = size->privateSize;
      }
    }
    one.newest = IsoDate::fromSeconds(newestSeconds(status));
    return one;
  }
  // The folder itself is part of the tree: its blocks are given back with it, and a change of its
  // entries shows in its own dates.
  TreeSize self;
  self.bytes = allocated;
  self.allocated = allocated;
  if (trackNewest && newestSeconds(status) >= 1) self.newest = IsoDate::fromSeconds(newestSeconds(status));
  std::vector<std::string> listed;
  if (auto below = BulkWalk::size(path, trackNewest, status.st_dev, token, privateSizes, search,
                                  found != nullptr ? &listed : nullptr, watch)) {
    if (found != nullptr) *found = std::move(listed);
    return self + *below;
  }
  return FtsWalk::size(path, trackNewest, token);
}

}  // namespace

KeepOff::KeepOff(const MountsBelow* mounts)
    : mounts_(mounts),
      leads_(mounts != nullptr ? LinkLeads(mounts->resolved().empty() ? mounts->folder() : mounts->resolved()) : LinkLeads()),
      keeping_(&leads_),
      previous_(keptOffHere) {
  keptOffHere = this;
}

KeepOff::~KeepOff() { keptOffHere = previous_; }

bool onNetworkOrFuseMount(std::string_view path, const MountsBelow& mounts) {
  return mounts.onNetworkOrFuse(path);
}

bool keptOff(std::string_view path, bool followLast) {
  if (keptOffHere == nullptr || keptOffHere->mounts() == nullptr) return false;
  return onNetworkOrFuseMount(path, *keptOffHere->mounts()) ||
         keptOffHere->leads().elsewhere(path, followLast) != nullptr;
}

std::optional<std::string> elsewhere(std::string_view path) {
  if (keptOffHere == nullptr || keptOffHere->mounts() == nullptr) return std::nullopt;
  if (const MountsBelow::Point* point = keptOffHere->mounts()->at(path); point != nullptr && point->kind != MountsBelow::Kind::local)
    return point->mount.type;
  if (const MountsBelow::Point* point = keptOffHere->mounts()->around(path); point != nullptr && point->kind != MountsBelow::Kind::local)
    return point->mount.type;
  if (const MountTable::Mount* mount = keptOffHere->leads().elsewhere(path, true)) return mount->type;
  return std::nullopt;
}

TreeSize size(const std::vector<std::string>& paths, bool trackNewest) {
  TreeSize sum;
  for (const std::string& path : paths) sum = sum + measure(path, trackNewest, nullptr, true);
  return sum;
}

TreeSize size(const std::string& path, bool trackNewest, std::shared_ptr<ScanCancellation> cancellation) {
  return measure(path, trackNewest, std::move(cancellation), true);
}

TreeSize sizeFinding(const std::string& path, const BulkWalk::FileSearch* search,
                     std::optional<std::vector<std::string>>* found, BulkWalk::Watch* watch) {
  if (found != nullptr) found->reset();
  return measure(path, true, nullptr, true, search, found, watch);
}

DiskFootprint footprint(const std::string& path, std::shared_ptr<ScanCancellation> cancellation) {
  const TreeSize size = measure(path, false, std::move(cancellation), false);
  return DiskFootprint{size.allocated, size.files, size.newest, size.denied};
}

bool exists(const std::string& path) {
  if (keptOff(path, false)) return false;
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool isDirectory(const std::string& path) {
  if (keptOff(path, false)) return false;
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<Date> mtime(const std::string& path) {
  if (keptOff(path, false)) return std::nullopt;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return IsoDate::fromSeconds(status.st_mtim.tv_sec);
}

std::optional<std::string> linkTarget(const std::string& path) {
  if (keptOff(path, false)) return std::nullopt;
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  return target;
}

std::optional<std::string> head(const std::string& path, std::size_t limit) {
  if (keptOff(path)) return std::nullopt;
  return SmallFile::head(path, limit);
}

std::vector<std::string> children(const std::string& path) {
  std::vector<std::string> result;
  if (const auto listed = entries(path)) {
    result.reserve(listed->size());
    // "/" lists "/tmp", never "//tmp".
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    for (const DirectoryEntry& entry : *listed) result.push_back(prefix + entry.name);
  }
  return result;
}

std::optional<std::vector<DirectoryEntry>> entries(const std::string& path) {
  if (keptOff(path)) return std::nullopt;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return std::nullopt;
  std::vector<DirectoryEntry> result;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    result.push_back({std::string(name), entry->d_type == DT_DIR});
  }
  ::closedir(folder);
  return result;
}

std::vector<std::string> entryNames(const std::string& path) {
  std::vector<std::string> names;
  if (const auto found = entries(path)) {
    for (const DirectoryEntry& entry : *found) names.push_back(entry.name);
  }
  return names;
}

std::string standardized(const std::string& path) {
  if (path == "~" || path.starts_with("~/"))
    return PathForm::standardized(SystemPaths::home().string() + path.substr(1));
  return PathForm::standardized(path);
}

std::string expand(const std::string& path, const std::string& home) {
  return AgentHome{home}.expand(path);
}

std::string tilde(const std::string& path, const std::string& home) {
  return AgentHome{home}.tilde(path);
}

}  // namespace ostrel::FS

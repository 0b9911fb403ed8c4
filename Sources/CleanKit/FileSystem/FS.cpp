/*
 * Answers questions about paths (sizes, status, listings, text forms) for the cleaning library,
 * sending its lookups through the gate bound to the calling thread. The size functions all end in
 * measure, which asks for the path's status first, settles a non-folder on the spot, and hands a
 * folder to the batch walk or, if that gives no answer, to the fts walk. The listing functions all
 * build on entries. Failures come back as empty values, so a caller that must tell an empty folder
 * from an unlistable one needs entries, or below with its flag.
 */
#include "CleanKit/FileSystem/FS.h"

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Files/PathForm.h"
#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/FtsWalk.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace ostrel::FS {

std::int64_t newestSeconds(std::int64_t modified, std::int64_t changed) {
  // Modified 100 and changed 250 give 250, or 100 with the flag off; a date before 1970, such as
  // -5, gives 0.
  return std::max<std::int64_t>(countsStatusChanges ? std::max(modified, changed) : modified, 0);
}

namespace {

std::int64_t newestSeconds(const struct stat& status) {
  return FS::newestSeconds(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
}

// Looks at one path and picks the way to measure it. Search, found and watch reach only the batch
// walk, so they stay untouched for a missing path, a non-folder or the fts fallback.
TreeSize measure(const std::string& path, bool trackNewest, std::shared_ptr<ScanCancellation> cancellation,
                 bool privateSizes, const BulkWalk::FileSearch* search = nullptr,
                 std::optional<std::vector<std::string>>* found = nullptr, BulkWalk::Watch* watch = nullptr) {
  std::shared_ptr<ScanCancellation> token =
      cancellation ? std::move(cancellation) : ScanCancellation::current();
  if (token && token->isCancelled()) return {};
  // A path the gate keeps off answers nothing, with ENOTCONN: neither measured nor denied.
  const std::optional<struct stat> asked = files().status(path, false);
  if (!asked) {
    TreeSize nothing;
    // errno still holds the reason from the status call, so no other system call may come between;
    // ENOENT leaves denied false.
    nothing.denied = errno == EACCES || errno == EPERM;
    return nothing;
  }
  const struct stat& status = *asked;
  // st_blocks counts units of 512 bytes whatever the block size of the file system: 8 blocks are
  // 4096 bytes. A sparse file therefore counts what it occupies, not its length.
  const std::int64_t allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
  if (!S_ISDIR(status.st_mode)) {
    TreeSize one;
    one.bytes = allocated;
    one.allocated = allocated;
    one.files = 1;
    if (privateSizes && S_ISREG(status.st_mode)) {
      // Without an answer here, both figures keep the block count taken from the status.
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
  // The walk fills a local list, so found is set only once the walk has succeeded and never holds
  // a half-made answer.
  if (auto below = BulkWalk::size(path, trackNewest, status.st_dev, token, privateSizes, search,
                                  found != nullptr ? &listed : nullptr, watch)) {
    if (found != nullptr) *found = std::move(listed);
    return self + *below;
  }
  // The fts walk counts the root folder itself, so self is left out here; adding it would count
  // those blocks twice.
  return FtsWalk::size(path, trackNewest, token);
}

}  // namespace

bool onNetworkOrFuseMount(std::string_view path, const MountsBelow& mounts) {
  return mounts.onNetworkOrFuse(path);
}

const UserFiles& files() {
  // The bound gate belongs to the binding, so the reference must not be kept beyond it.
  if (const UserFiles* run = UserFiles::bound()) return *run;
  // An empty table: nothing is a share, nothing is noted as failed.
  static const UserFiles askingAll(MountTable{}, "");
  return askingAll;
}

bool keptOff(std::string_view path, bool followLast) {
  const UserFiles* run = UserFiles::bound();
  return run != nullptr && run->away(path, followLast) != nullptr;
}

std::optional<std::string> elsewhere(std::string_view path) {
  const UserFiles* run = UserFiles::bound();
  if (run == nullptr) return std::nullopt;
  if (const MountTable::Mount* mount = run->away(path, true)) return mount->type;
  return std::nullopt;
}

TreeSize size(const std::vector<std::string>& paths, bool trackNewest) {
  TreeSize sum;
  // With no token passed, measure takes the thread's current one for each path; once that is
  // cancelled, the remaining paths add empty results.
  for (const std::string& path : paths) sum = sum + measure(path, trackNewest, nullptr, true);
  return sum;
}

TreeSize size(const std::string& path, bool trackNewest, std::shared_ptr<ScanCancellation> cancellation) {
  return measure(path, trackNewest, std::move(cancellation), true);
}

TreeSize sizeFinding(const std::string& path, const BulkWalk::FileSearch* search,
                     std::optional<std::vector<std::string>>* found, BulkWalk::Watch* watch) {
  // Cleared first because measure writes to it only on success; a list left from an earlier call
  // would otherwise pass for this path's answer.
  if (found != nullptr) found->reset();
  return measure(path, true, nullptr, true, search, found, watch);
}

DiskFootprint footprint(const std::string& path, std::shared_ptr<ScanCancellation> cancellation) {
  // With tracking off a folder brings no date, but a single file still carries its own.
  const TreeSize size = measure(path, false, std::move(cancellation), false);
  return DiskFootprint{size.allocated, size.files, size.newest, size.denied};
}

// Also false when the path is kept off or a folder on the way denies access, so false does not
// prove absence.
bool exists(const std::string& path) { return status(path, false).has_value(); }

std::optional<struct stat> status(const std::string& path, bool followLast) {
  return files().status(path, followLast);
}

bool statusOf(const std::string& path, struct stat& status, bool followLast) {
  const std::optional<struct stat> found = files().status(path, followLast);
  // On failure the caller's struct keeps its old content.
  if (found) status = *found;
  return found.has_value();
}

bool isDirectory(const std::string& path) {
  const std::optional<struct stat> found = status(path, false);
  return found && S_ISDIR(found->st_mode);
}

std::optional<Date> mtime(const std::string& path) {
  const std::optional<struct stat> found = status(path, false);
  if (!found) return std::nullopt;
  // Takes the modification time alone, unlike the newest dates of the size functions, which may
  // count status changes too.
  return IsoDate::fromSeconds(found->st_mtim.tv_sec);
}

std::optional<std::string> linkTarget(const std::string& path) { return files().linkText(path); }

std::optional<std::string> head(const std::string& path, std::size_t limit) {
  // Asked with a link at the end followed, as opening the file would follow it.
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
  std::optional<std::vector<UserFiles::Entry>> listed = files().entries(path);
  if (!listed) return std::nullopt;
  std::vector<DirectoryEntry> result;
  result.reserve(listed->size());
  for (UserFiles::Entry& entry : *listed) result.push_back({std::move(entry.name), entry.isFolder});
  return result;
}

// Walks with its own stack instead of recursion, so depth costs no call stack. If /r holds folder
// a (with x inside) and file b, the result is /r/a, /r/b, /r/a/x.
std::vector<std::string> below(const std::string& path, bool* whole) {
  std::vector<std::string> found;
  bool listedAll = true;
  // Folders still to list, the next on top; each one's entries go out before those below them.
  std::vector<std::string> waiting{path};
  while (!waiting.empty()) {
    const std::string folder = std::move(waiting.back());
    waiting.pop_back();
    const auto listed = entries(folder);
    if (!listed) {
      listedAll = false;
      // An unlistable folder stays in the result under its parent and only clears the flag; the
      // rest is still walked.
      continue;
    }
    std::vector<std::string> inside;
    for (const DirectoryEntry& entry : *listed) {
      found.push_back(folder + "/" + entry.name);
      if (entry.isDir) inside.push_back(found.back());
    }
    // Pushed in reverse so that the first folder listed ends on top and is read next.
    waiting.insert(waiting.end(), inside.rbegin(), inside.rend());
  }
  if (whole != nullptr) *whole = listedAll;
  return found;
}

std::vector<std::string> entryNames(const std::string& path) {
  std::vector<std::string> names;
  if (const auto found = entries(path)) {
    for (const DirectoryEntry& entry : *found) names.push_back(entry.name);
  }
  return names;
}

std::string standardized(const std::string& path) {
  // substr(1) keeps the slash, so "~/x" becomes home + "/x"; "~x" does not match and is not
  // expanded.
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

#include "CleanKit/FileSystem/BulkWalk.h"

#include "CleanKit/FileSystem/FS.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileExtents.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel::BulkWalk {
namespace {

constexpr size_t bufferSize = 262144;
constexpr std::int64_t privateSizeThreshold = 524288;

// Reads one folder in batches; `visit(name, status or nullptr, errno)` returns false to stop.
// Returns 0 or the errno that ended the folder.
template <class Visit>
int readEntries(int folder, std::vector<char>& buffer, Visit&& visit) {
  for (;;) {
    const ssize_t count = ::getdents64(folder, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return 0;
    for (ssize_t offset = 0; offset < count;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      offset += record->d_reclen;
      const char* name = record->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      struct stat status {};
      const bool ok = ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0;
      if (!visit(name, ok ? &status : nullptr, ok ? 0 : errno)) return 0;
    }
  }
}

std::int64_t latest(const struct stat& status) {
  return FS::newestSeconds(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
}

std::int64_t privateBytes(int folder, const char* name, std::int64_t allocated) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return allocated;
  FileDescriptor file(fd);
  const auto unshared = FileExtents::unsharedBytes(fd);
  return unshared ? std::min(*unshared, allocated) : allocated;
}

bool deniedError(int error) {
  return error == EACCES || error == EPERM;
}

}  // namespace

int readFolder(const std::string& folder, const std::function<bool(const Entry&)>& visit) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  FileDescriptor directory(fd);
  std::vector<char> buffer(bufferSize);
  return readEntries(fd, buffer, [&](const char* name, const struct stat* status, int error) {
    Entry entry;
    entry.name = name;
    entry.error = error;
    if (status != nullptr) {
      entry.isDir = S_ISDIR(status->st_mode);
      entry.isFile = S_ISREG(status->st_mode);
      entry.modified = status->st_mtim.tv_sec;
      entry.modifiedNanoseconds = status->st_mtim.tv_nsec;
      entry.changed = status->st_ctim.tv_sec;
      entry.fileID = status->st_ino;
      entry.links = static_cast<std::uint32_t>(status->st_nlink);
      entry.allocated = static_cast<std::int64_t>(status->st_blocks) * 512;
      entry.privateSize = entry.allocated;
      entry.device = status->st_dev;
    }
    return visit(entry);
  });
}

std::optional<TreeSize> size(const std::string& root, bool trackNewest, std::uint64_t device,
                             std::shared_ptr<ScanCancellation> cancellation, bool privateSizes) {
  std::shared_ptr<ScanCancellation> token =
      cancellation ? std::move(cancellation) : ScanCancellation::current();
  const bool tokenFromStart = token != nullptr;

  struct Links {
    std::uint32_t links = 0;
    std::uint32_t seen = 0;
    std::int64_t bytes = 0;
  };
  std::unordered_map<std::uint64_t, Links> hardLinks;
  TreeSize sum;
  std::int64_t newest = 0;
  std::vector<std::string> stack{root};
  std::vector<char> buffer(bufferSize);
  std::optional<bool> mayShare;  // asked once, of the root's volume
  bool atRoot = true;

  while (!stack.empty()) {
    std::string folderPath = std::move(stack.back());
    stack.pop_back();
    if (tokenFromStart && token->isCancelled()) break;
    const std::shared_ptr<ScanCancellation> folderToken =
        tokenFromStart ? token : ScanCancellation::current();
    const bool isRoot = std::exchange(atRoot, false);

    const int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (deniedError(errno)) sum.denied = true;
      if (isRoot && (errno == ENOTSUP || errno == EINVAL)) return std::nullopt;
      continue;
    }
    FileDescriptor folder(fd);
    if (folderToken && folderToken->isCancelled()) continue;
    if (privateSizes && !mayShare) mayShare = FileExtents::volumeMayShareBlocks(fd);

    const int error =
        readEntries(fd, buffer, [&](const char* name, const struct stat* status, int statError) {
          if (status == nullptr) {
            if (deniedError(statError)) sum.denied = true;
            return true;
          }
          const std::int64_t allocated = static_cast<std::int64_t>(status->st_blocks) * 512;
          if (S_ISDIR(status->st_mode)) {
            if (status->st_dev != device) return true;
            sum.bytes += allocated;
            sum.allocated += allocated;
            if (trackNewest) newest = std::max(newest, latest(*status));
            std::string child;
            child.reserve(folderPath.size() + 1 + std::strlen(name));
            child.append(folderPath).append("/").append(name);
            stack.push_back(std::move(child));
            return true;
          }
          if (trackNewest) newest = std::max(newest, latest(*status));
          if (status->st_nlink < 2) {
            sum.files += 1;
            sum.allocated += allocated;
            const bool askPrivate = privateSizes && allocated >= privateSizeThreshold &&
                                    S_ISREG(status->st_mode) && mayShare.value_or(false);
            sum.bytes += askPrivate ? privateBytes(fd, name, allocated) : allocated;
            return true;
          }
          auto [link, inserted] = hardLinks.try_emplace(status->st_ino);
          if (inserted) {
            link->second = Links{static_cast<std::uint32_t>(status->st_nlink), 1, allocated};
            sum.files += 1;
            sum.allocated += allocated;
          } else {
            link->second.seen += 1;
          }
          return true;
        });
    if (error != 0) {
      if (deniedError(error)) sum.denied = true;
      if (isRoot && (error == ENOTSUP || error == EINVAL)) return std::nullopt;
    }
  }

  for (const auto& [inode, link] : hardLinks) {
    if (link.seen >= link.links) sum.bytes += link.bytes;
  }
  if (trackNewest && newest >= 1) sum.newest = IsoDate::fromSeconds(newest);
  return sum;
}

std::optional<FileSize> fileSize(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  FileSize size;
  size.allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
  size.privateSize = size.allocated;
  if (!S_ISREG(status.st_mode)) return size;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return size;
  FileDescriptor file(fd);
  if (FileExtents::volumeMayShareBlocks(fd)) {
    if (const auto unshared = FileExtents::unsharedBytes(fd))
      size.privateSize = std::min(*unshared, size.allocated);
  }
  return size;
}

}  // namespace ostrel::BulkWalk

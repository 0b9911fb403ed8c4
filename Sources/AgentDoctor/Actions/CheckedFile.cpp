#include "AgentDoctor/Actions/CheckedFile.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentDoctor/DoctorError.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace ostrel::CheckedFile {
namespace {

[[noreturn]] void failSystem(int error) {
  throw DoctorError(systemErrorText(error));
}

[[noreturn]] void changed(const std::string& path) {
  throw DoctorError(tr("%1$@ changed since the check; check again", path));
}

// The whole file from its start; none when it holds more than `limit` bytes or cannot be read.
std::optional<std::string> contents(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.size() > limit) return std::nullopt;
    offset += count;
  }
}

void writeAll(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    const ssize_t count = ::pwrite(fd, data.data(), data.size(), offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) failSystem(count < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(count));
    offset += count;
  }
}

// The open file is still the one read, holding the same bytes.
bool same(int fd, const Read& read) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_dev != read.device || info.st_ino != read.inode) return false;
  if (static_cast<std::size_t>(info.st_size) != read.bytes.size()) return false;
  const auto now = contents(fd, read.bytes.size());
  return now && *now == read.bytes;
}

// The file's other names keep showing it: the bytes go into the file itself.
void writeInPlace(const UserFiles& files, const std::string& path, const Read& read,
                  std::string_view replacement) {
  FileDescriptor fd = files.openFile(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) failSystem(errno);
  if (!same(fd.get(), read)) changed(path);
  writeAll(fd.get(), replacement, 0);
  if (::ftruncate(fd.get(), static_cast<off_t>(replacement.size())) != 0) failSystem(errno);
  if (::fsync(fd.get()) != 0) failSystem(errno);
}

std::string temporaryName(const std::string& name) {
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%d-%08x", static_cast<int>(::getpid()), random());
  std::string base = "." + name;
  if (base.size() > 200) base.resize(200);
  return base + ".ostrel-" + suffix;
}

}  // namespace

Read read(const UserFiles& files, const std::string& path, std::size_t limit) {
  if (!files.mayAsk(path))
    throw DoctorError(tr("%1$@ is on a network share that is not answered; it is left alone", path));
  SmallFile::Opened opened = SmallFile::open(path);
  const SmallFile::Outcome outcome = SmallFile::outcomeOf(opened);
  if (!outcome) {
    if (outcome.problem == SmallFile::Problem::missing || outcome.problem == SmallFile::Problem::unreadable)
      failSystem(outcome.error != 0 ? outcome.error : EIO);
    throw DoctorError(FileContents::why(outcome, path).value_or(systemErrorText(EIO)));
  }
  struct stat info {};
  if (::fstat(opened.descriptor.get(), &info) != 0) failSystem(errno);
  auto bytes = contents(opened.descriptor.get(), limit);
  if (!bytes) {
    SmallFile::Outcome large;
    large.problem = SmallFile::Problem::tooLarge;
    large.limit = limit;
    throw DoctorError(FileContents::why(large, path).value_or(systemErrorText(EFBIG)));
  }
  return Read{std::move(*bytes), info.st_dev, info.st_ino, info.st_nlink, info.st_mode & 07777, info.st_gid};
}

void replace(const UserFiles& files, const std::string& path, const Read& read, std::string_view replacement) {
  if (read.links > 1) {
    writeInPlace(files, path, read, replacement);
    return;
  }
  const auto slash = path.rfind('/');
  const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // The folder through the gate; the file and the new one beside it are then named inside it.
  FileDescriptor folder = files.openFile(folderPath, O_RDONLY | O_DIRECTORY);
  if (!folder) failSystem(errno);

  // The new file, complete and on disk, beside the old one.
  const std::string temporary = temporaryName(name);
  struct stat made {};
  {
    FileDescriptor fd(
        ::openat(folder.get(), temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd) failSystem(errno);
    try {
      writeAll(fd.get(), replacement, 0);
      if (::fchmod(fd.get(), read.mode) != 0) failSystem(errno);
      (void)::fchown(fd.get(), static_cast<uid_t>(-1), read.group);  // the group as it was, where allowed
      if (::fsync(fd.get()) != 0 || ::fstat(fd.get(), &made) != 0) failSystem(errno);
    } catch (...) {
      ::unlinkat(folder.get(), temporary.c_str(), 0);
      throw;
    }
  }
  const auto discard = [&] { ::unlinkat(folder.get(), temporary.c_str(), 0); };

  // Compared right before the swap.
  FileDescriptor old(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!old || !same(old.get(), read)) {
    discard();
    changed(path);
  }
  if (::renameat2(folder.get(), temporary.c_str(), folder.get(), name.c_str(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
      discard();
      failSystem(error);
    }
    // No swap on this file system: replaced right after the comparison.
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
      const int renameError = errno;
      discard();
      failSystem(renameError);
    }
    return;
  }
  // What was swapped out must be the file compared, unchanged; else another program wrote in
  // between, and its file goes back in place.
  struct stat out {};
  const bool untouched = ::fstatat(folder.get(), temporary.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
                         out.st_dev == read.device && out.st_ino == read.inode && same(old.get(), read);
  if (untouched) {
    discard();
    return;
  }
  if (::renameat2(folder.get(), temporary.c_str(), folder.get(), name.c_str(), RENAME_EXCHANGE) == 0 &&
      ::fstatat(folder.get(), temporary.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
      out.st_ino == made.st_ino && out.st_dev == made.st_dev) {
    discard();
  }
  changed(path);
}

}  // namespace ostrel::CheckedFile

#include "OstrelHelper/LogRotation.h"

#include "Platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace ostrel::LogRotation {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts `fresh` in the place of `fd`, keeping whether it closes on exec.
void replace(int fd, int fresh) {
  int flags = ::fcntl(fd, F_GETFD);
  ::dup3(fresh, fd, flags >= 0 && (flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
}

// Moves the file open as `fd` (described by `open`) to "<path>.1" and makes a fresh one at its
// path; false when that cannot be done.
bool rotate(int fd, const struct stat& open) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  struct stat there {};
  if (error || !path.is_absolute() || ::lstat(path.c_str(), &there) != 0 || !S_ISREG(there.st_mode) ||
      !sameFile(there, open)) {
    return false;
  }
  std::filesystem::path older = path;
  older += ".1";
  if (::rename(path.c_str(), older.c_str()) != 0) return false;
  FileDescriptor fresh(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              open.st_mode & 0777));
  if (!fresh) return false;
  struct stat output {};
  if (fd != STDOUT_FILENO && ::fstat(STDOUT_FILENO, &output) == 0 && sameFile(output, open)) {
    replace(STDOUT_FILENO, fresh.get());
  }
  replace(fd, fresh.get());
  return true;
}

// Writes the text with one write, whole or not at all: what a short write left is cut away again
// where the file is a regular one (appended to, so the text began at its end).
bool writeWhole(int fd, std::string_view text) {
  struct stat before {};
  const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  ssize_t written = -1;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(text.size())) return true;
  if (written > 0 && regular) {
    [[maybe_unused]] int cut = ::ftruncate(fd, before.st_size);
  }
  return false;
}

}  // namespace

bool append(int fd, std::string_view text, std::uintmax_t limit, std::string_view carried) {
  struct stat open {};
  if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_size > 0 &&
      static_cast<std::uintmax_t>(open.st_size) + text.size() > limit) {
    if (!rotate(fd, open)) {
      // Emptied rather than left to grow: the file stays bounded even where it cannot be moved.
      [[maybe_unused]] int cut = ::ftruncate(fd, 0);
    }
    if (!carried.empty()) {
      std::string both(carried);
      both += text;
      return writeWhole(fd, both);
    }
  }
  return writeWhole(fd, text);
}

}  // namespace ostrel::LogRotation

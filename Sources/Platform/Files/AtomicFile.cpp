#include "Platform/Files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace ostrel::AtomicFile {
namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Creates a new file beside the target under an unused name, with the given permissions less the
// umask. The kernel applies the umask itself: the umask can only be read by setting it, and that
// would change it for every thread of the process at once.
int createTemporary(const std::filesystem::path& path, mode_t permissions, std::string& name) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path.string() + ".";
    for (int i = 0; i < 6; ++i) name += letters[pick(random)];
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view data, std::optional<mode_t> mode) {
  // With a mode the file stays private until it has exactly that mode; without one it gets the
  // usual 0666 less the umask.
  std::string temporary;
  int fd = createTemporary(path, mode ? 0600 : 0666, temporary);
  if (fd < 0) fail(errno, "cannot create a temporary file beside", path);

  auto abandon = [&](int error, const std::string& what) {
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(error, what, path);
  };

  if (mode && ::fchmod(fd, *mode) != 0) abandon(errno, "cannot set the permissions of");

  const char* next = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      abandon(errno, "cannot write");
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  if (::fsync(fd) != 0) abandon(errno, "cannot flush");
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail(error, "cannot write", path);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail(error, "cannot replace", path);
  }
}

std::optional<std::string> read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char chunk[65536];
  while (true) {
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    data.append(chunk, static_cast<size_t>(count));
  }
  ::close(fd);
  return data;
}

}  // namespace ostrel::AtomicFile

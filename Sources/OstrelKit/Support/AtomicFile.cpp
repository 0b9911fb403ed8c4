/*
 * Replaces a file's content as a whole and reads one back into memory. The writer fills a
 * temporary file in the target's own directory and renames it over the target only once it is
 * complete, flushed and closed, so someone opening the path finds the old content or the new. A
 * step that fails once the temporary file exists removes it and throws std::system_error, leaving
 * the target as it was.
 */
#include "OstrelKit/Support/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ostrel::AtomicFile {
namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view data, std::optional<mode_t> mode) {
  std::string temporary = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail(errno, "cannot create a temporary file beside", path);

  // Callers pass errno as an argument, so it is read before close and unlink can change it.
  auto abandon = [&](int error, const std::string& what) {
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(error, what, path);
  };

  // mkstemp makes the file 0600; give it the mode the caller asked for, or the usual default.
  mode_t bits = 0;
  if (mode) {
    bits = *mode;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this gives 0644.
    bits = 0666 & ~mask;
  }
  if (::fchmod(fd, bits) != 0) abandon(errno, "cannot set the permissions of");

  const char* next = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t written = ::write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      abandon(errno, "cannot write");
    }
    // A call may take fewer bytes than asked, so the rest goes round again.
    next += written;
    left -= static_cast<size_t>(written);
  }
  if (::fsync(fd) != 0) abandon(errno, "cannot flush");
  // The descriptor is not to be closed twice, so from here on `abandon` no longer serves.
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

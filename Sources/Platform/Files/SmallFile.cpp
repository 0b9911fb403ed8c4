#include "Platform/Files/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace ostrel::SmallFile {
namespace {

// Reads at most `limit` + 1 bytes, so that a file longer than the limit can be told apart.
std::optional<std::string> readUpTo(const std::filesystem::path& path, std::size_t limit, bool whole) {
  Opened opened = SmallFile::open(path);
  if (!opened.descriptor) return std::nullopt;
  const int fd = opened.descriptor.release();
  std::string contents;
  char buffer[16384];
  const std::size_t wanted = whole ? limit + 1 : limit;
  while (contents.size() < wanted) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, wanted - contents.size()));
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (whole && contents.size() > limit) return std::nullopt;
  return contents;
}

}  // namespace

Opened open(const std::filesystem::path& path) {
  Opened opened;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) return opened;
  opened.type = status.st_mode & S_IFMT;
  if (S_ISREG(status.st_mode)) opened.descriptor = std::move(fd);
  return opened;
}

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit) {
  return readUpTo(path, limit, true);
}

std::optional<std::string> head(const std::filesystem::path& path, std::size_t count) {
  return readUpTo(path, count, false);
}

}  // namespace ostrel::SmallFile

#include "Platform/Files/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace ostrel::SmallFile {
namespace {

// Reads at most `limit` + 1 bytes, so that a file longer than the limit can be told apart.
std::optional<std::string> readUpTo(const std::filesystem::path& path, std::size_t limit, bool whole) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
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

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit) {
  return readUpTo(path, limit, true);
}

std::optional<std::string> head(const std::filesystem::path& path, std::size_t count) {
  return readUpTo(path, count, false);
}

}  // namespace ostrel::SmallFile

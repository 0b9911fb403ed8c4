#include "Platform/Files/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

bool lines(const std::filesystem::path& path, std::size_t limit, std::size_t longest,
           const std::function<bool(std::string_view line)>& each) {
  const Opened opened = SmallFile::open(path);
  if (!opened.descriptor) return false;
  const int fd = opened.descriptor.get();
  std::string line;          // the part of the current line read so far
  bool skipping = false;     // the current line is longer than `longest`
  std::size_t consumed = 0;  // bytes read so far
  char buffer[65536];
  bool going = true;
  while (going && consumed < limit) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - consumed));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The file ended: its last line counts even without "\n".
      if (got == 0 && !skipping && !line.empty()) each(line);
      return true;
    }
    consumed += static_cast<std::size_t>(got);
    std::string_view piece(buffer, static_cast<std::size_t>(got));
    while (going && !piece.empty()) {
      const size_t end = piece.find('\n');
      const std::string_view part = piece.substr(0, end);
      if (!skipping && line.size() + part.size() > longest) {
        skipping = true;
        line.clear();
      }
      if (!skipping) line.append(part);
      if (end == std::string_view::npos) break;
      if (!skipping) going = each(line);
      line.clear();
      skipping = false;
      piece.remove_prefix(end + 1);
    }
  }
  // Stopped by `each`, or at the limit: a line the limit cut is not given.
  return true;
}

}  // namespace ostrel::SmallFile

#include "Platform/Files/SmallFile.h"

#include "Platform/Files/LinkLeads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace ostrel::SmallFile {
namespace {

// Why `opened` holds no descriptor.
Outcome refusal(const Opened& opened) {
  if (opened.type != 0) return {.problem = Problem::notRegular, .type = opened.type};
  const bool missing = opened.error == ENOENT || opened.error == ENOTDIR;
  return {.problem = missing ? Problem::missing : Problem::unreadable, .error = opened.error};
}

// Reads up to `wanted` bytes into `contents`; false, with errno set, when a read fails.
bool readUpTo(int fd, std::size_t wanted, std::string& contents) {
  char buffer[16384];
  while (contents.size() < wanted) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, wanted - contents.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

Opened open(const std::filesystem::path& path) {
  Opened opened;
  // A path that a link leads to a network or FUSE mount is not opened for a thread that keeps to
  // its leads: taken as not there, as its server may never answer.
  if (const LinkLeads* leads = LinkLeads::kept(); leads != nullptr && leads->elsewhere(path.native(), true)) {
    opened.error = ENOENT;
    return opened;
  }
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) {
    opened.error = errno;
    // A socket cannot be opened at all (ENXIO): what is there still tells what it is.
    if (!fd && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) opened.type = status.st_mode & S_IFMT;
    return opened;
  }
  opened.type = status.st_mode & S_IFMT;
  opened.size = status.st_size;
  if (S_ISREG(status.st_mode)) opened.descriptor = std::move(fd);
  return opened;
}

Outcome read(const std::filesystem::path& path, std::size_t limit, std::string& contents) {
  contents.clear();
  const Opened opened = SmallFile::open(path);
  if (!opened.descriptor) return refusal(opened);
  // One byte past the limit tells a file longer than the limit from one that ends there; the
  // largest limit has no byte past it. Room for what the status says is made at once, never more
  // than the bound nor more than a first piece: a status may promise what is never read (a hole
  // of a terabyte, a file cut short meanwhile), and the text grows as it is read.
  constexpr std::uint64_t firstPiece = 1 << 20;
  contents.reserve(static_cast<std::size_t>(
                       std::min({std::uint64_t{limit}, static_cast<std::uint64_t>(opened.size), firstPiece})) +
                   1);
  const std::size_t wanted = limit == SIZE_MAX ? limit : limit + 1;
  if (!readUpTo(opened.descriptor.get(), wanted, contents)) {
    const int error = errno;
    contents.clear();
    return {.problem = Problem::unreadable, .error = error};
  }
  if (contents.size() > limit) {
    contents.clear();
    return {.problem = Problem::tooLarge, .limit = limit};
  }
  return {};
}

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit) {
  std::string contents;
  if (!read(path, limit, contents)) return std::nullopt;
  return contents;
}

std::optional<std::string> head(const std::filesystem::path& path, std::size_t count) {
  std::string contents;
  if (!head(path, count, contents)) return std::nullopt;
  return contents;
}

Outcome head(const std::filesystem::path& path, std::size_t count, std::string& contents) {
  contents.clear();
  const Opened opened = SmallFile::open(path);
  if (!opened.descriptor) return refusal(opened);
  if (!readUpTo(opened.descriptor.get(), count, contents)) {
    const int error = errno;
    contents.clear();
    return {.problem = Problem::unreadable, .error = error};
  }
  return {};
}

Outcome lines(const std::filesystem::path& path, std::size_t limit, std::size_t longest,
              const std::function<bool(std::string_view line)>& each, const std::function<bool()>& stop) {
  const Opened opened = SmallFile::open(path);
  if (!opened.descriptor) return refusal(opened);
  const int fd = opened.descriptor.get();
  std::string line;          // the part of the current line read so far
  bool skipping = false;     // the current line is longer than `longest`
  std::size_t consumed = 0;  // bytes read so far
  std::size_t longLines = 0;
  char buffer[65536];
  bool going = true;
  // Reads on past the limit by one byte at most: a file that ends at the limit gives its last
  // line; one that goes on is cut there.
  while (going) {
    const std::size_t wanted = consumed < limit ? std::min(sizeof buffer, limit - consumed) : 1;
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {.problem = Problem::unreadable, .error = errno, .longLines = longLines};
    if (got == 0) {
      // The file ended: its last line counts even without "\n".
      if (!skipping && !line.empty()) each(line);
      return {.longLines = longLines};
    }
    // Past the limit: a line the limit cut is not given.
    if (consumed == limit) return {.problem = Problem::tooLarge, .limit = limit, .longLines = longLines};
    consumed += static_cast<std::size_t>(got);
    std::string_view piece(buffer, static_cast<std::size_t>(got));
    while (going && !piece.empty()) {
      const size_t end = piece.find('\n');
      const std::string_view part = piece.substr(0, end);
      // A whole line within this piece is given where it lies, without a copy.
      if (!skipping && line.empty() && end != std::string_view::npos && part.size() <= longest) {
        going = each(part);
        piece.remove_prefix(end + 1);
        continue;
      }
      if (!skipping && line.size() + part.size() > longest) {
        skipping = true;
        ++longLines;
        line.clear();
      }
      if (!skipping) line.append(part);
      if (end == std::string_view::npos) break;
      if (!skipping) going = each(line);
      line.clear();
      skipping = false;
      piece.remove_prefix(end + 1);
    }
    if (going && stop && stop()) break;
  }
  // Stopped by `each` or by `stop`.
  return {.longLines = longLines};
}

Outcome outcomeOf(const Opened& opened) {
  return opened.descriptor ? Outcome{} : refusal(opened);
}

}  // namespace ostrel::SmallFile

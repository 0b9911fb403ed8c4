#include "Platform/Files/AtomicFile.h"

#include "Platform/Process/ProcessStat.h"
#include "Platform/SystemPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <memory>
#include <random>
#include <system_error>

namespace ostrel::AtomicFile {
namespace {

constexpr std::string_view marker = ".tmp-";
constexpr std::size_t randomLetters = 6;

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// What a file that is not a regular one is, in words.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "of another kind";
}

// The target's name cut so that it and `suffix` fit in one file name.
std::string fitted(const std::string& name, std::size_t suffix) {
  return name.substr(0, std::min(name.size(), NAME_MAX - std::min<std::size_t>(suffix, NAME_MAX)));
}

bool digits(std::string_view text) {
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer (pid, start time) of one of this target's temporary files; none for any other name.
struct Writer {
  pid_t pid = 0;
  unsigned long long start = 0;
};
std::optional<Writer> writerOf(std::string_view entry, const std::string& name) {
  const auto at = entry.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view head = entry.substr(0, at);
  if (head != std::string_view(name).substr(0, head.size())) return std::nullopt;
  if (head.size() != name.size() && entry.size() != NAME_MAX) return std::nullopt;
  std::string_view rest = entry.substr(at + marker.size());
  const auto first = rest.find('-');
  const auto second = first == std::string_view::npos ? first : rest.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view pid = rest.substr(0, first);
  const std::string_view start = rest.substr(first + 1, second - first - 1);
  const std::string_view letters = rest.substr(second + 1);
  if (!digits(pid) || !digits(start) || letters.size() != randomLetters ||
      !std::all_of(letters.begin(), letters.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  try {
    const unsigned long long number = std::stoull(std::string(pid));
    if (number == 0 || number > static_cast<unsigned long long>(INT_MAX)) return std::nullopt;
    return Writer{static_cast<pid_t>(number), std::stoull(std::string(start))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Removes the temporary files of this target left by writers that no longer run: the process is
// gone, ended, or its pid now names a process started at another time.
void removeStale(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return;
  const std::filesystem::path proc = SystemPaths::procRoot();
  // Where this process cannot see itself (no process folder there, or one that stands in for
  // it), no writer can be judged: nothing is removed.
  const pid_t self = ::getpid();
  const auto own = ProcessStat::read(self, proc);
  if (!own) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const auto writer = writerOf(entry->d_name, name);
    if (!writer) continue;
    const auto stat = writer->pid == self ? own : ProcessStat::read(writer->pid, proc);
    // A start time of 0 is one the writer could not read: its pid alone must do.
    if (stat && stat->running() && (writer->start == 0 || stat->startTime == writer->start)) continue;
    ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
  }
}

// Creates a new file beside the target under an unused name of this writer, with the given
// permissions less the umask. The kernel applies the umask itself: the umask can only be read by
// setting it, and that would change it for every thread of the process at once.
int createTemporary(const std::filesystem::path& path, mode_t permissions, std::string& name) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const pid_t self = ::getpid();
  const auto stat = ProcessStat::read(self, SystemPaths::procRoot());
  const std::string writer =
      std::string(marker) + std::to_string(self) + "-" + std::to_string(stat ? stat->startTime : 0) + "-";
  const std::string target = path.filename().string();
  const std::filesystem::path folder = path.parent_path();
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = writer;
    for (std::size_t i = 0; i < randomLetters; ++i) suffix += letters[pick(random)];
    name = (folder / (fitted(target, suffix.size()) + suffix)).string();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view data, std::optional<mode_t> mode) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    throw std::system_error(S_ISDIR(existing.st_mode) ? EISDIR : EPERM, std::generic_category(),
                            "not replacing " + path.string() + ", which is " + kindOf(existing.st_mode) +
                                " and not a regular file");
  }
  removeStale(path);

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

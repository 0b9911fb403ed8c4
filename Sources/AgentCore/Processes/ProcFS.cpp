#include "AgentCore/Processes/ProcFS.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>

#include "AgentCore/Files/FileContents.h"
#include "Platform/Process/PidListing.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/EachLine.h"
#include "Platform/Text/Utf8.h"

namespace ostrel {
namespace {

template <class Number>
std::optional<Number> number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The largest size in KiB taken from the kernel's files: 128 PiB, more than a 64-bit process can
// address, so no real size is refused, while sizes added up over every process stay far from the
// 64-bit limit.
constexpr uint64_t largestKB = uint64_t{1} << 47;

// A size of `unitKB` KiB units as the kernel writes it (a whole number, no sign) in KiB; none when
// it is not one, or is larger than any process can have.
std::optional<int64_t> kilobytes(std::string_view word, long unitKB) {
  const auto count = number<uint64_t>(word);
  uint64_t total = 0;
  if (!count || unitKB <= 0 || __builtin_mul_overflow(*count, static_cast<uint64_t>(unitKB), &total) ||
      total > largestKB)
    return std::nullopt;
  return static_cast<int64_t>(total);
}

// The whitespace-separated (space, tab or line feed) words of a line, one at a time, without copying.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}

  // The next word; none after the last.
  std::optional<std::string_view> next() {
    size_t at = 0;
    while (at < rest_.size() && separates(rest_[at])) ++at;
    if (at == rest_.size()) return std::nullopt;
    size_t end = at;
    while (end < rest_.size() && !separates(rest_[end])) ++end;
    const std::string_view word = rest_.substr(at, end - at);
    rest_.remove_prefix(end);
    return word;
  }

  // The word `index` words on (0 is the next one); none when the line ends first.
  std::optional<std::string_view> skip(size_t index) {
    for (size_t skipped = 0; skipped < index; ++skipped) {
      if (!next()) return std::nullopt;
    }
    return next();
  }

 private:
  // A file's last word ends at its line feed.
  static bool separates(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  std::string_view rest_;
};

// The most read of a file of the process file system. A command line takes at most a quarter of
// the stack's limit, capped at 6 MiB; the others are a few KiB.
constexpr std::size_t procLimit = 8 << 20;

// "<root>/<pid>/<leaf>", built in a buffer the calling thread keeps, so that a listing of the
// whole table builds no string per file. Valid until the thread's next call.
const char* pidPath(const std::string& root, int32_t pid, std::string_view leaf) {
  thread_local std::string path;
  path.assign(root);
  path += '/';
  char digits[16];
  path.append(digits, std::to_chars(digits, digits + sizeof digits, pid).ptr);
  path += '/';
  path += leaf;
  return path.c_str();
}

// The text of one of the process's small files ("stat", "status"), read into a buffer the calling
// thread keeps. Valid until the thread's next call.
std::optional<std::string_view> pidFile(const std::string& root, int32_t pid, std::string_view leaf) {
  thread_local std::string contents;
  if (!FileContents::read(pidPath(root, pid, leaf), procLimit, contents)) return std::nullopt;
  return std::string_view(contents);
}

std::optional<std::string> readLink(const char* path) {
  char buffer[4096];
  const ssize_t count = ::readlink(path, buffer, sizeof buffer);
  if (count <= 0) return std::nullopt;
  std::string target(buffer, static_cast<size_t>(count));
  constexpr std::string_view deleted = " (deleted)";
  struct stat info {};
  if (target.ends_with(deleted) && ::lstat(target.c_str(), &info) != 0) {
    target.resize(target.size() - deleted.size());
  }
  return Utf8::repaired(target);
}

double realTimeNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

ProcFS ProcFS::live() {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const long page = ::sysconf(_SC_PAGESIZE);
  return ProcFS{SystemPaths::procRoot().native(), ticks > 0 ? ticks : 100, realTimeNow,
                page >= 1024 ? page / 1024 : 4};
}

std::optional<std::vector<int32_t>> ProcFS::pids() const {
  return listedPids(root);
}

namespace {

// The fields of a "stat" line (ProcFS::Stat); none when it is not one.
std::optional<ProcFS::Stat> parsedStat(std::string_view text) {
  const size_t open = text.find(" (");
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  // After the name: state(0) ppid(1) ... minflt(7) cminflt(8) majflt(9) cmajflt(10) utime(11)
  // stime(12) ... starttime(19) vsize(20) rss(21).
  Words fields(text.substr(close + 1));
  const auto ppid = fields.skip(1);
  const auto minorFaults = fields.skip(5);
  const auto majorFaults = fields.skip(1);
  const auto user = fields.skip(1);
  const auto system = fields.next();
  const auto start = fields.skip(6);
  if (!start) return std::nullopt;
  const auto resident = fields.skip(1);
  const auto parsedPid = number<int32_t>(text.substr(0, open));
  const auto parsedPpid = number<int32_t>(*ppid);
  const auto userTicks = number<uint64_t>(*user);
  const auto systemTicks = number<uint64_t>(*system);
  const auto startTicks = number<uint64_t>(*start);
  if (!parsedPid || !parsedPpid || !userTicks || !systemTicks || !startTicks) return std::nullopt;
  ProcFS::Stat result;
  result.pid = *parsedPid;
  result.ppid = *parsedPpid;
  result.name = Utf8::repaired(text.substr(open + 2, close - open - 2));
  result.cpuTicks = *userTicks + *systemTicks;
  result.startTicks = *startTicks;
  const auto minor = number<uint64_t>(*minorFaults);
  const auto major = number<uint64_t>(*majorFaults);
  // -1 stands for a missing or unreadable size, which leaves both figures unknown.
  const int64_t pages = resident ? number<int64_t>(*resident).value_or(-1) : -1;
  if (minor && major && pages >= 0) {
    result.faults = *minor + *major;
    result.residentPages = pages;
  }
  return result;
}

}  // namespace

std::optional<ProcFS::Stat> ProcFS::stat(int32_t pid) const {
  const auto text = pidFile(root, pid, "stat");
  if (!text) return std::nullopt;
  return parsedStat(*text);
}

std::optional<ProcFS::Stat> ProcFS::stat(int32_t pid, FileDescriptor& held, bool hold) const {
  // A "stat" line is a few hundred bytes; one that fills the buffer is read by its path.
  thread_local char line[4096];
  // The kept file first; when it reads nothing, the pid's file as it is now.
  for (bool kept = held.valid();; kept = false) {
    if (!kept) {
      held.reset();
      if (!hold) return stat(pid);
      held.reset(::open(pidPath(root, pid, "stat"), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (!held) return std::nullopt;
    }
    const ssize_t count = ::pread(held.get(), line, sizeof line, 0);
    if (count > 0 && static_cast<size_t>(count) < sizeof line) {
      if (!hold) held.reset();
      return parsedStat(std::string_view(line, static_cast<size_t>(count)));
    }
    held.reset();
    if (count > 0) return stat(pid);
    if (!kept) return std::nullopt;
  }
}

bool ProcFS::kernelFiles() const {
  struct statfs info {};
  return ::statfs(root.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

std::optional<ProcFS::Status> ProcFS::status(int32_t pid) const {
  const auto text = pidFile(root, pid, "status");
  if (!text) return std::nullopt;
  Status result;
  eachLine(*text, [&](std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, colon);
    Words values(line.substr(colon + 1));
    if (key == "Uid") {
      // Real, effective, saved and file system user.
      if (const auto effective = values.skip(1)) result.effectiveUid = number<uint32_t>(*effective);
      return;
    }
    int64_t* size = key == "VmRSS"     ? &result.residentKB
                    : key == "RssAnon" ? &result.anonymousKB
                    : key == "VmSwap"  ? &result.swappedKB
                                       : nullptr;
    if (size == nullptr) return;
    if (const auto value = values.next()) *size = kilobytes(*value, 1).value_or(0);
  });
  return result;
}

std::optional<ProcFS::Statm> ProcFS::statm(int32_t pid) const {
  const auto text = pidFile(root, pid, "statm");
  if (!text) return std::nullopt;
  Words fields(*text);
  const auto resident = fields.skip(1);
  const auto shared = fields.next();
  if (!resident || !shared) return std::nullopt;
  const auto residentKB = kilobytes(*resident, pageKB);
  const auto sharedKB = kilobytes(*shared, pageKB);
  // The shared pages are resident pages too.
  if (!residentKB || !sharedKB || *sharedKB > *residentKB) return std::nullopt;
  return Statm{*residentKB, *sharedKB};
}

bool ProcFS::swapInUse() const {
  const auto text = FileContents::read(root + "/meminfo", procLimit).text;
  if (!text) return true;
  std::optional<int64_t> total;
  std::optional<int64_t> free;
  eachLine(*text, [&](std::string_view line) {
    Words fields(line);
    const auto key = fields.next();
    const auto value = fields.next();
    if (!key || !value) return;
    if (*key == "SwapTotal:") total = number<int64_t>(*value);
    if (*key == "SwapFree:") free = number<int64_t>(*value);
  });
  return !total || !free || *total > *free;
}

std::vector<std::string> ProcFS::arguments(int32_t pid) const {
  const auto text = FileContents::read(pidPath(root, pid, "cmdline"), procLimit).text;
  std::vector<std::string> list;
  if (!text || text->empty()) return list;
  std::string_view rest(*text);
  if (rest.back() == '\0') rest.remove_suffix(1);
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('\0', at);
    if (end == std::string_view::npos) end = rest.size();
    list.push_back(Utf8::repaired(rest.substr(at, end - at)));
    at = end + 1;
  }
  return list;
}

std::optional<std::string> ProcFS::link(int32_t pid, const char* which) const {
  auto target = readLink(pidPath(root, pid, which));
  if (!target || target->empty()) return std::nullopt;
  return target;
}

std::optional<std::pair<dev_t, ino_t>> ProcFS::openIdentity(int32_t pid, const std::string& which) const {
  const std::string link = root + "/" + std::to_string(pid) + "/" + which;
  struct statx open {};
  if (::statx(AT_FDCWD, link.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &open) != 0) return std::nullopt;
  return std::pair{makedev(open.stx_dev_major, open.stx_dev_minor), static_cast<ino_t>(open.stx_ino)};
}

std::vector<std::pair<int, std::string>> ProcFS::descriptors(int32_t pid) const {
  const std::string folderPath = root + "/" + std::to_string(pid) + "/fd";
  std::vector<int> numbers;
  if (DIR* folder = ::opendir(folderPath.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      if (auto fd = number<int>(entry->d_name)) numbers.push_back(*fd);
    }
    ::closedir(folder);
  }
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::pair<int, std::string>> found;
  for (const int fd : numbers) {
    auto target = readLink((folderPath + "/" + std::to_string(fd)).c_str());
    if (target && target->starts_with('/')) found.emplace_back(fd, std::move(*target));
  }
  return found;
}

std::vector<std::string> ProcFS::descriptorPaths(int32_t pid) const {
  std::vector<std::string> paths;
  for (auto& [fd, path] : descriptors(pid)) paths.push_back(std::move(path));
  return paths;
}

double ProcFS::bootTime() const {
  static std::mutex mutex;
  static std::map<std::string, double> known;
  std::lock_guard lock(mutex);
  if (auto found = known.find(root); found != known.end()) return found->second;
  double boot = 0;
  if (const auto text = FileContents::read(root + "/stat", procLimit).text) {
    eachLine(*text, [&](std::string_view line) {
      Words fields(line);
      const auto key = fields.next();
      const auto value = fields.next();
      if (key == "btime" && value && !fields.next()) boot = number<int64_t>(*value).value_or(0);
    });
  }
  if (boot > 0) known.emplace(root, boot);
  return boot;
}

double ProcFS::startTime(const Stat& stat) const {
  return startTime(stat.startTicks);
}

double ProcFS::startTime(uint64_t startTicks) const {
  const double boot = bootTime();
  if (boot <= 0) return 0;
  return boot + static_cast<double>(startTicks) / static_cast<double>(clockTicks);
}

}  // namespace ostrel

#include "AgentCore/Processes/ProcFS.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>

#include "AgentCore/Files/FileContents.h"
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

// The whitespace-separated words of a line.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> list;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) list.push_back(line.substr(at, end - at));
    at = end;
  }
  return list;
}

std::optional<std::string> readLink(const std::string& path) {
  char buffer[4096];
  const ssize_t count = ::readlink(path.c_str(), buffer, sizeof buffer);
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
  return ProcFS{SystemPaths::procRoot().native(), ticks > 0 ? ticks : 100, realTimeNow};
}

std::optional<std::vector<int32_t>> ProcFS::pids() const {
  DIR* folder = ::opendir(root.c_str());
  if (folder == nullptr) return std::nullopt;
  std::vector<int32_t> list;
  while (const dirent* entry = ::readdir(folder)) {
    if (auto pid = number<int32_t>(entry->d_name)) list.push_back(*pid);
  }
  ::closedir(folder);
  return list;
}

std::optional<ProcFS::Stat> ProcFS::stat(int32_t pid) const {
  const auto text = FileContents::read(root + "/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const size_t open = text->find(" (");
  const size_t close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  const auto fields = words(std::string_view(*text).substr(close + 1));
  // After the name: state(0) ppid(1) ... utime(11) stime(12) ... starttime(19).
  if (fields.size() < 20) return std::nullopt;
  const auto parsedPid = number<int32_t>(std::string_view(*text).substr(0, open));
  const auto ppid = number<int32_t>(fields[1]);
  const auto user = number<uint64_t>(fields[11]);
  const auto system = number<uint64_t>(fields[12]);
  const auto start = number<uint64_t>(fields[19]);
  if (!parsedPid || !ppid || !user || !system || !start) return std::nullopt;
  Stat result;
  result.pid = *parsedPid;
  result.ppid = *ppid;
  result.name = Utf8::repaired(std::string_view(*text).substr(open + 2, close - open - 2));
  result.cpuTicks = *user + *system;
  result.startTicks = *start;
  return result;
}

std::optional<ProcFS::Status> ProcFS::status(int32_t pid) const {
  const auto text = FileContents::read(root + "/" + std::to_string(pid) + "/status");
  if (!text) return std::nullopt;
  Status result;
  eachLine(*text, [&](std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, colon);
    const auto values = words(line.substr(colon + 1));
    if (values.empty()) return;
    if (key == "Uid" && values.size() >= 2) {
      result.effectiveUid = number<uint32_t>(values[1]);
    } else if (key == "VmRSS") {
      result.residentKB = number<int64_t>(values[0]).value_or(0);
    } else if (key == "RssAnon") {
      result.anonymousKB = number<int64_t>(values[0]).value_or(0);
    } else if (key == "VmSwap") {
      result.swappedKB = number<int64_t>(values[0]).value_or(0);
    }
  });
  return result;
}

std::vector<std::string> ProcFS::arguments(int32_t pid) const {
  const auto text = FileContents::read(root + "/" + std::to_string(pid) + "/cmdline");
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
  auto target = readLink(root + "/" + std::to_string(pid) + "/" + which);
  if (!target || target->empty()) return std::nullopt;
  return target;
}

std::vector<std::string> ProcFS::descriptorPaths(int32_t pid) const {
  const std::string folderPath = root + "/" + std::to_string(pid) + "/fd";
  std::vector<int> descriptors;
  if (DIR* folder = ::opendir(folderPath.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      if (auto fd = number<int>(entry->d_name)) descriptors.push_back(*fd);
    }
    ::closedir(folder);
  }
  std::sort(descriptors.begin(), descriptors.end());
  std::vector<std::string> paths;
  for (const int fd : descriptors) {
    auto target = readLink(folderPath + "/" + std::to_string(fd));
    if (target && target->starts_with('/')) paths.push_back(std::move(*target));
  }
  return paths;
}

double ProcFS::bootTime() const {
  static std::mutex mutex;
  static std::map<std::string, double> known;
  std::lock_guard lock(mutex);
  if (auto found = known.find(root); found != known.end()) return found->second;
  double boot = 0;
  if (const auto text = FileContents::read(root + "/stat")) {
    eachLine(*text, [&](std::string_view line) {
      const auto fields = words(line);
      if (fields.size() == 2 && fields[0] == "btime") boot = number<int64_t>(fields[1]).value_or(0);
    });
  }
  if (boot > 0) known.emplace(root, boot);
  return boot;
}

double ProcFS::startTime(const Stat& stat) const {
  const double boot = bootTime();
  if (boot <= 0) return 0;
  return boot + static_cast<double>(stat.startTicks) / static_cast<double>(clockTicks);
}

}  // namespace ostrel

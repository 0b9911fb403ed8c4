/*
 * Lists the numeric names in a proc folder and keeps the list while two numbers from "loadavg"
 * stay the same. Each look reads that mark first, then either hands back the kept list or lists
 * again and stores folder, mark and list together.
 */
#include "Platform/Process/PidListing.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Files/SmallFile.h"

namespace ostrel {
namespace {

// The file is one short line: "0.13 4.75 8.72 1/163 3786\n".
constexpr std::size_t loadavgLimit = 256;

template <class Number>
bool wholeNumber(std::string_view word, Number& value) {
  // from_chars stops at the first character that does not fit, so "12a" ends early and is refused;
  // a number too large for the type sets the error.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return !word.empty() && error == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::optional<std::vector<std::int32_t>> listedPids(const std::filesystem::path& proc) {
  DIR* folder = ::opendir(proc.c_str());
  if (folder == nullptr) return std::nullopt;
  std::vector<std::int32_t> pids;
  while (const dirent* entry = ::readdir(folder)) {
    std::int32_t pid = 0;
    if (wholeNumber(entry->d_name, pid)) pids.push_back(pid);
  }
  ::closedir(folder);
  // readdir promises no order, while NewProcesses walks two pid lists side by side and searches by
  // halves.
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::optional<PidListing::Mark> PidListing::read(const std::filesystem::path& proc) {
  thread_local std::string text;
  if (!SmallFile::read(proc / "loadavg", loadavgLimit, text)) return std::nullopt;
  std::string_view rest(text);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  // The fourth word ("running/tasks") and the fifth (the last pid), after three load averages.
  std::string_view words[5];
  // A line with fewer than five words leaves the later ones empty, which wholeNumber refuses; a
  // sixth word stays in `rest` and is refused below.
  for (auto& word : words) {
    const size_t end = rest.find(' ');
    word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const size_t slash = words[3].find('/');
  Mark mark;
  std::uint64_t running = 0;
  if (!rest.empty() || slash == std::string_view::npos || !wholeNumber(words[3].substr(0, slash), running) ||
      !wholeNumber(words[3].substr(slash + 1), mark.tasks) || !wholeNumber(words[4], mark.lastPid))
    return std::nullopt;
  return mark;
}

const std::optional<std::vector<std::int32_t>>& PidListing::pids(const std::filesystem::path& proc) {
  const auto mark = read(proc);
  // With `looks` at 10, the listing look sets served_ to 0, ten more are served, and the eleventh
  // lists again.
  if (mark && mark_ && proc == proc_ && *mark == *mark_ && served_ < looks && pids_ && !pids_->empty()) {
    ++served_;
    return pids_;
  }
  proc_ = proc;
  mark_ = mark;
  served_ = 0;
  pids_ = listedPids(proc);
  return pids_;
}

}  // namespace ostrel

#include "OstrelHelper/HelperLog.h"

#include "OstrelHelper/LogRotation.h"
#include "Platform/Text/LogText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::HelperLog {
namespace {

std::mutex sinkMutex;
std::function<void(const std::string&)> sink;

// The kept lines of the last hour, oldest first, by kind, under sinkMutex.
constexpr auto keptFor = std::chrono::hours(1);
using Kept = std::deque<std::pair<std::chrono::system_clock::time_point, std::string>>;
std::map<Kind, Kept> keptSoFar;

std::size_t roomFor(Kind kind) {
  return kind == Kind::refusal ? keptRefusals : keptPerKind;
}

// The kept lines the log could not take, oldest first, with their kinds, under sinkMutex.
std::deque<std::pair<Kind, std::string>> unwritten;

// The kept lines of the last hour, of every kind, in the order they were logged; not those the log
// could not take yet, which are written after them.
std::string carried(std::chrono::system_clock::time_point now) {
  std::vector<const Kept::value_type*> lines;
  for (auto& [kind, kept] : keptSoFar) {
    while (!kept.empty() && now - kept.front().first > keptFor) kept.pop_front();
    for (const auto& line : kept) {
      const auto waiting = [&](const auto& later) { return later.second == line.second; };
      if (std::none_of(unwritten.begin(), unwritten.end(), waiting)) lines.push_back(&line);
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string text;
  for (const auto* line : lines) text += line->second;
  return text;
}

// Notes a kept line the log could not take; past its kind's room, that kind's oldest is given up.
void noteUnwritten(Kind kind, std::string text) {
  unwritten.emplace_back(kind, std::move(text));
  const auto ofKind = [kind](const auto& line) { return line.first == kind; };
  if (static_cast<std::size_t>(std::count_if(unwritten.begin(), unwritten.end(), ofKind)) > roomFor(kind))
    unwritten.erase(std::find_if(unwritten.begin(), unwritten.end(), ofKind));
}

// Writes the lines the log could not take before, each whole, in order, under sinkMutex; false
// when some are still unwritten.
bool writeUnwrittenLocked(std::chrono::system_clock::time_point now) {
  while (!unwritten.empty()) {
    if (!LogRotation::append(STDERR_FILENO, unwritten.front().second, sizeLimit, carried(now))) return false;
    unwritten.pop_front();
  }
  return true;
}

}  // namespace

Kind kindOf(std::string_view message) {
  for (std::string_view start : {"started", "not signed"}) {
    if (message.starts_with(start)) return Kind::start;
  }
  for (std::string_view start : {"FAILSAFE", "failsafe carried over", "cooled to"}) {
    if (message.starts_with(start)) return Kind::failsafe;
  }
  if (message.starts_with("refused ")) return Kind::refusal;
  return Kind::other;
}

std::string line(std::chrono::system_clock::time_point time, std::string_view message) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text(stamp, length);
  text += " ostrel-helper: ";
  text += LogText::escaped(message);
  text += '\n';
  return text;
}

void keepPrivate() {
  struct stat info {};
  if (::fstat(STDERR_FILENO, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
    ::fchmod(STDERR_FILENO, 0600);
}

void log(std::string_view message) {
  log(message, kindOf(message));
}

void log(std::string_view message, Kind kind) {
  std::lock_guard lock(sinkMutex);
  if (sink) {
    sink(std::string(message));
    return;
  }
  // Under the lock: a rotation replaces standard error, and no line may go to the file moved away.
  auto now = std::chrono::system_clock::now();
  std::string text = line(now, message);
  const bool written = writeUnwrittenLocked(now) && LogRotation::append(STDERR_FILENO, text, sizeLimit, carried(now));
  if (kind != Kind::other) {
    if (text.size() > longestKept) text = text.substr(0, longestKept - 1) + "\n";
    if (!written) noteUnwritten(kind, text);
    auto& kept = keptSoFar[kind];
    kept.emplace_back(now, std::move(text));
    if (kept.size() > roomFor(kind)) kept.pop_front();
  }
}

void writeUnwritten() {
  std::lock_guard lock(sinkMutex);
  if (sink || unwritten.empty()) return;
  writeUnwrittenLocked(std::chrono::system_clock::now());
}

Capture::Capture(std::function<void(const std::string&)> replacement) {
  std::lock_guard lock(sinkMutex);
  sink = std::move(replacement);
}

Capture::~Capture() {
  std::lock_guard lock(sinkMutex);
  sink = nullptr;
}

}  // namespace ostrel::HelperLog

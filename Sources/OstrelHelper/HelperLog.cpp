#include "OstrelHelper/HelperLog.h"

#include "OstrelHelper/LogRotation.h"
#include "Platform/Text/LogText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <mutex>

namespace ostrel::HelperLog {
namespace {

std::mutex sinkMutex;
std::function<void(const std::string&)> sink;

// The kept lines of the last hour, oldest first, under sinkMutex.
constexpr auto keptFor = std::chrono::hours(1);
constexpr std::size_t longestKept = 1024;
std::deque<std::pair<std::chrono::system_clock::time_point, std::string>> keptSoFar;

std::string carried(std::chrono::system_clock::time_point now) {
  while (!keptSoFar.empty() && (now - keptSoFar.front().first > keptFor || keptSoFar.size() > keptLines)) {
    keptSoFar.pop_front();
  }
  std::string text;
  for (const auto& [time, line] : keptSoFar) text += line;
  return text;
}

}  // namespace

bool kept(std::string_view message) {
  for (std::string_view start : {"started", "FAILSAFE", "failsafe carried over", "cooled to", "refused ",
                                 "not signed"}) {
    if (message.starts_with(start)) return true;
  }
  return false;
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
  std::lock_guard lock(sinkMutex);
  if (sink) {
    sink(std::string(message));
    return;
  }
  // Under the lock: a rotation replaces standard error, and no line may go to the file moved away.
  auto now = std::chrono::system_clock::now();
  std::string text = line(now, message);
  LogRotation::append(STDERR_FILENO, text, sizeLimit, carried(now));
  if (kept(message)) {
    if (text.size() > longestKept) text = text.substr(0, longestKept - 1) + "\n";
    keptSoFar.emplace_back(now, std::move(text));
    if (keptSoFar.size() > keptLines) keptSoFar.pop_front();
  }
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

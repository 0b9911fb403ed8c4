#include "OstrelHelper/HelperLog.h"

#include "OstrelHelper/LogRotation.h"
#include "Platform/Text/LogText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

namespace ostrel::HelperLog {
namespace {

std::mutex sinkMutex;
std::function<void(const std::string&)> sink;

}  // namespace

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
  LogRotation::append(STDERR_FILENO, line(std::chrono::system_clock::now(), message), sizeLimit);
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

/*
 * Turns the outcome of one removal into text lines and appends them to a log in the state folder
 * of a home. `log` builds its lines in memory first, so the folder and the file are touched only
 * when there is something to write; it then opens the log once and hands the lines to `appendLine`
 * one by one.
 */
#include "CleanKit/Removal/Cleaner.h"

#include "Platform/SystemPaths.h"
#include "Platform/Text/LogText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace ostrel::Cleaner {
namespace {

// One write per line: with O_APPEND the kernel places each write at the end of the file at that
// moment, so lines of concurrent writers interleave whole.
void appendLine(int fd, const std::string& line) {
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(fd, line.data() + written, line.size() - written);
    // A write interrupted by a signal is tried again; any other error, or a write of zero bytes,
    // drops the rest of the line.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<size_t>(count);
  }
}

}  // namespace

std::string logURL() {
  return logURL(SystemPaths::home().string());
}

std::string logURL(const std::string& home) {
  return (SystemPaths::base(SystemPaths::Base::state, home) / "ostrel/clean.log").string();
}

void log(const CleanResult& result, const CleanItem& item, const std::string& path) {
  const std::string id = LogText::escaped(item.id);
  const auto stamp = [] { return IsoDate::format(std::chrono::system_clock::now()); };
  std::vector<std::string> lines;
  for (const std::string& removed : result.removed) {
    // One result can hold both kinds. With `trashed` set, `removed` {a, b} and `deleted` {b}, a is
    // logged as "trash" and b as "delete".
    const bool deletedOutright =
        std::find(result.deleted.begin(), result.deleted.end(), removed) != result.deleted.end();
    const char* how = result.trashed && !deletedOutright ? "trash" : "delete";
    lines.push_back(stamp() + " " + how + " " + id + " " + LogText::escaped(removed) + "\n");
  }
  for (const auto& [key, reason] : result.failed) {
    lines.push_back(stamp() + " failed " + id + " " + LogText::escaped(key) + ": " + LogText::escaped(reason) + "\n");
  }
  // Has to come before the disk-change line is added, or a space reading alone would make an
  // entry.
  if (lines.empty()) return;
  if (result.spaceObservation && result.spaceObservation->availableChangeBytes) {
    lines.push_back(stamp() + " disk-change " + id + " " +
                    std::to_string(*result.spaceObservation->availableChangeBytes) +
                    " bytes (includes other disk activity)\n");
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  // O_NOFOLLOW makes the open fail when the log file itself is a symbolic link, and then nothing
  // is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  for (const std::string& line : lines) appendLine(fd, line);
  ::close(fd);
}

}  // namespace ostrel::Cleaner

#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

// Counts the files opened in the given folders from its making until opened() is asked, by their
// names (readlink(2) of "exe" or "cwd" opens nothing and is not counted).
class OpenedFiles {
 public:
  explicit OpenedFiles(const std::vector<std::filesystem::path>& folders)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& folder : folders) inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~OpenedFiles() { ::close(fd_); }
  OpenedFiles(const OpenedFiles&) = delete;
  OpenedFiles& operator=(const OpenedFiles&) = delete;

  // Each name with the number of times a file of that name was opened; "(lost)" when events
  // overflowed the queue.
  std::map<std::string, int> opened() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) ++opened_["(lost)"];
        if ((event->mask & IN_OPEN) && event->len > 0) ++opened_[event->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opened_;
  }

 private:
  int fd_;
  std::map<std::string, int> opened_;
};

}  // namespace ostrel::testing

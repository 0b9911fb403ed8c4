/*
 * Turns inotify events on a file's folder into one answer: open() sets up the watch, and changed()
 * empties the queue and matches names.
 */
#include "Platform/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel {

std::optional<FileWatch> FileWatch::open(const std::filesystem::path& file) {
  FileDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::nullopt;
  // A bare name such as "app" has an empty parent, so the current folder is watched.
  auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  constexpr uint32_t events =
      IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE;
  if (::inotify_add_watch(fd.get(), folder.c_str(), events | IN_ONLYDIR) < 0) return std::nullopt;
  return FileWatch(std::move(fd), file.filename().string());
}

bool FileWatch::changed() {
  bool concerned = false;
  alignas(inotify_event) char buffer[8192];
  // Reading goes on after a match until EAGAIN, as events left over would keep the descriptor
  // readable.
  while (true) {
    ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      if (event->len > 0 && name_ == event->name) concerned = true;
      // len counts the name's null padding too, so this lands on the next record.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return concerned;
}

}  // namespace ostrel

#include "AgentCore/Files/FileContents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::FileContents {

std::optional<std::string> read(const std::string& path) {
  std::string contents;
  if (!read(path.c_str(), contents)) return std::nullopt;
  return contents;
}

bool read(const char* path, std::string& contents) {
  contents.clear();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ::close(fd);
      contents.clear();
      return false;
    }
    if (count == 0) break;
    contents.append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  return true;
}

}  // namespace ostrel::FileContents

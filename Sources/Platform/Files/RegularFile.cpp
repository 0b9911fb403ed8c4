#include "Platform/Files/RegularFile.h"

#include "Platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::RegularFile {

std::optional<std::string> head(const std::filesystem::path& path, std::size_t limit) {
  // Without O_NONBLOCK opening a FIFO for reading waits for a writer; the type is judged on what
  // was opened, not on an earlier lstat that a rename could outrun.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::nullopt;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string data;
  data.resize(limit);
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = ::read(file.get(), data.data() + filled, limit - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  data.resize(filled);
  return data;
}

}  // namespace ostrel::RegularFile

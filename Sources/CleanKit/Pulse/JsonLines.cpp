#include "CleanKit/Pulse/JsonLines.h"

#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/EachLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace ostrel::JsonLines {
namespace {

bool allNumbersFinite(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (!allNumbersFinite(element)) return false;
    }
  }
  return true;
}

// Writes all of `data` at the end of the file opened for appending. When a write fails after
// part of the data went in (a full disk, a file size limit), the part is cut off again, so the
// file ends where it did and holds no torn record; unless another writer has appended after it
// meanwhile, whose whole record is worth more than a clean end.
bool appendAll(int fd, std::string_view data) {
  off_t start = -1;
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      struct stat info {};
      const off_t end = ::lseek(fd, 0, SEEK_CUR);
      if (start >= 0 && end >= 0 && ::fstat(fd, &info) == 0 && info.st_size == end) {
        // Should the cut fail too, the torn part stays and a reader skips the line it ends up in.
        [[maybe_unused]] const int cut = ::ftruncate(fd, start);
      }
      return false;
    }
    // With O_APPEND the first write lands at the end as it was then: that is where the file ended.
    if (start < 0 && written > 0) start = ::lseek(fd, 0, SEEK_CUR) - written;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Whether the history at `path` may be asked at all: not when its folder leads onto a share
// (~/.local or ~/.local/state a link to a NAS), whose server may never answer.
bool mayAsk(const std::filesystem::path& path) {
  return UserFiles::ofRun(SystemPaths::home().string()).mayAsk(path.native());
}

}  // namespace

std::optional<std::string> encode(const nlohmann::json& value) {
  if (!allNumbersFinite(value)) return std::nullopt;
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::type_error&) {
    return std::nullopt;  // text that is not UTF-8
  }
  // A "/" can only stand inside a string in JSON text; escaped as the platform's encoder writes
  // it. Readers accept both spellings.
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  if (!mayAsk(path)) return std::nullopt;
  return AtomicFile::read(path);
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> list;
  eachLine(text, [&](std::string_view line) {
    if (!line.empty()) list.push_back(line);
  });
  return list;
}

bool replace(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  if (!mayAsk(path)) return false;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::string data;
  for (const auto& line : lines) {
    data += line;
    data += '\n';
  }
  try {
    AtomicFile::write(path, data);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool append(const std::filesystem::path& path, std::string_view line) {
  // Through the gate, whose open asks nothing of a history whose folder leads onto a share
  // (~/.local/state a link to a NAS: its server may never answer) and fails with ENOTCONN. The
  // folder is made only when that open found it missing, so the gate has judged the path before
  // anything is created, and an existing history costs one judgement and one open. Only a missing
  // file is created; any other failure to open (no permission, too many open files, a folder in
  // its place) leaves the existing history untouched.
  const UserFiles gate = UserFiles::ofRun(SystemPaths::home().string());
  constexpr int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
  int fd = gate.open(path.native(), flags, 0644);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    fd = gate.open(path.native(), flags, 0644);
  }
  if (fd < 0) return false;
  std::string data;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') data += '\n';
  }
  data += line;
  data += '\n';
  const bool written = appendAll(fd, data);
  ::close(fd);
  return written;
}

}  // namespace ostrel::JsonLines

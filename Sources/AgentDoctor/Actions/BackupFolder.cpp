#include "AgentDoctor/Actions/BackupFolder.h"

#include "AgentDoctor/Actions/OwnFolder.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <system_error>

namespace ostrel {
namespace {

[[noreturn]] void failSystem(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& what) {
  while (size > 0) {
    const ssize_t count = ::write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) failSystem(count < 0 ? errno : EIO, what);
    data += count;
    size -= static_cast<std::size_t>(count);
  }
}

// The list of copies; a list that is missing (or is a link, which is not followed) holds none.
std::map<std::string, std::string> readSources(int folder) {
  std::map<std::string, std::string> sources;
  FileDescriptor fd(
      ::openat(folder, BackupFolder::sourcesFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return sources;
  std::string text;
  char buffer[8192];
  for (ssize_t count; (count = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto entry = JsonText::parse(line);
    if (!entry.is_object() || !entry.contains("name") || !entry.contains("source")) continue;
    if (!entry["name"].is_string() || !entry["source"].is_string()) continue;
    sources.emplace(entry["name"].get<std::string>(), entry["source"].get<std::string>());
  }
  return sources;
}

void appendSource(int folder, const std::string& list, const std::string& name, const std::string& source) {
  const std::string line = nlohmann::json{{"name", name}, {"source", source}}.dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
  FileDescriptor fd = OwnFolder::openFile(folder, BackupFolder::sourcesFile, O_APPEND | O_CREAT, list);
  writeAll(fd.get(), line.data(), line.size(), "cannot record the backup in " + list);
}

// Copies the open file, from its start, into the new copy.
void copyFrom(int from, int to, const std::string& source, const std::string& shown) {
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t count = ::pread(from, buffer, sizeof buffer, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failSystem(errno, source);
    if (count == 0) return;
    writeAll(to, buffer, static_cast<std::size_t>(count), shown);
    offset += count;
  }
}

}  // namespace

std::string BackupFolder::name(const std::string& path) const {
  return Strings::replaceAll(Strings::replaceAll(path, home_ + "/", ""), "/", "__");
}

std::string BackupFolder::backup(const std::string& path, std::string_view bytes) {
  return backup(
      path, [&](int copy, const std::string& shown) { writeAll(copy, bytes.data(), bytes.size(), shown); });
}

std::string BackupFolder::backup(const std::string& path, int descriptor) {
  return backup(path, [&](int copy, const std::string& shown) { copyFrom(descriptor, copy, path, shown); });
}

std::string BackupFolder::backup(const std::string& path,
                                 const std::function<void(int copy, const std::string& shown)>& fill) {
  if (const auto made = made_.find(path); made != made_.end()) return made->second;
  const FileDescriptor folder = OwnFolder::open(folder_, home_);
  const std::string list = folder_ + "/" + sourcesFile;
  const auto sources = readSources(folder.get());
  const std::string base = name(path);
  for (int copy = 1;; ++copy) {
    const std::string candidate = copy == 1 ? base : base + "." + std::to_string(copy);
    if (candidate == sourcesFile || sources.contains(candidate)) continue;
    const std::string destination = folder_ + "/" + candidate;
    struct stat info {};
    if (::fstatat(folder.get(), candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) failSystem(errno, destination);
    FileDescriptor to = OwnFolder::openFile(folder.get(), candidate, O_CREAT | O_EXCL, destination);
    fill(to.get(), destination);
    if (::fsync(to.get()) != 0) failSystem(errno, destination);
    appendSource(folder.get(), list, candidate, path);
    made_.emplace(path, destination);
    return destination;
  }
}

}  // namespace ostrel

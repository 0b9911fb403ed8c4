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
#include <cstdio>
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

// Appends the copy's line to the list whole or not at all: a line cut short by a full disk is
// taken back, and a list this left empty goes.
void appendSource(int folder, const std::string& list, const std::string& name, const std::string& source) {
  const std::string line = nlohmann::json{{"name", name}, {"source", source}}.dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
  FileDescriptor fd = OwnFolder::openFile(folder, BackupFolder::sourcesFile, O_APPEND | O_CREAT, list);
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) failSystem(errno, list);
  try {
    writeAll(fd.get(), line.data(), line.size(), "cannot record the backup in " + list);
    if (::fsync(fd.get()) != 0) failSystem(errno, list);
  } catch (const std::system_error&) {
    if (::ftruncate(fd.get(), before.st_size) == 0 && before.st_size == 0)
      ::unlinkat(folder, BackupFolder::sourcesFile, 0);
    throw;
  }
}

// A name for the copy while it is written, beside where it goes; never a name a copy takes.
std::string partialName(const std::string& name) {
  return "." + name.substr(0, 200) + ".partial-" + std::to_string(::getpid());
}

// Gives the complete copy its name, never over a file that took the name meanwhile.
void putInPlace(int folder, const std::string& from, const std::string& to, const std::string& shown) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) failSystem(errno, shown);
  // No such rename on this file system: a second name, then the first one goes.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) failSystem(errno, shown);
  ::unlinkat(folder, from.c_str(), 0);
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
    // Written whole beside its place and only then named, so that a full disk leaves no copy cut
    // short (nor an empty one) that could be mistaken for the file as it was.
    const std::string partial = partialName(candidate);
    ::unlinkat(folder.get(), partial.c_str(), 0);  // left by a run of this process that was ended
    try {
      {
        FileDescriptor to = OwnFolder::openFile(folder.get(), partial, O_CREAT | O_EXCL, destination);
        fill(to.get(), destination);
        if (::fsync(to.get()) != 0) failSystem(errno, destination);
      }
      putInPlace(folder.get(), partial, candidate, destination);
    } catch (...) {
      ::unlinkat(folder.get(), partial.c_str(), 0);
      discardIfEmpty();
      throw;
    }
    try {
      appendSource(folder.get(), list, candidate, path);
    } catch (...) {
      ::unlinkat(folder.get(), candidate.c_str(), 0);
      discardIfEmpty();
      throw;
    }
    made_.emplace(path, destination);
    return destination;
  }
}

void BackupFolder::discardIfEmpty() const {
  if (!made_.empty()) return;
  const auto slash = folder_.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  try {
    const FileDescriptor parent = OwnFolder::open(folder_.substr(0, slash), home_);
    ::unlinkat(parent.get(), folder_.substr(slash + 1).c_str(), AT_REMOVEDIR);  // fails unless empty
  } catch (const std::exception&) {
    // The folder stays; it holds nothing of this run.
  }
}

}  // namespace ostrel

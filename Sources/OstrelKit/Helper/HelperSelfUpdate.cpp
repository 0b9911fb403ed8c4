#include "OstrelKit/Helper/HelperSelfUpdate.h"

#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/OstrelVersion.h"
#include "Platform/Bundle/OstrelInstall.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/RootOwned.h"
#include "Platform/Process/ChildProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace ostrel::HelperSelfUpdate {
namespace {

// Opens the source without following a final symbolic link; the open file and the resolved
// path of that very file. What was opened is judged by its descriptor: a regular file of root's
// that no group and no other account may write (the walk of its path judged the folders, but the
// name may have been changed before the open).
std::optional<std::pair<FileDescriptor, std::filesystem::path>> openSource(
    const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != 0 ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  std::error_code error;
  auto resolved = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), error);
  if (error || !OstrelInstall::inInstallFolder(resolved)) return std::nullopt;
  return std::pair{std::move(fd), resolved};
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

constexpr size_t chunk = 1 << 16;

// Reads up to size bytes at offset (fewer only at the end of the file); -1 on an error.
ssize_t readAt(int fd, char* data, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    ssize_t result = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return -1;
    if (result == 0) break;
    got += static_cast<size_t>(result);
  }
  return static_cast<ssize_t>(got);
}

// The installed daemon holds the same bytes as the open source, compared a piece at a time.
bool sameContents(int source, const std::filesystem::path& installed) {
  FileDescriptor fd(::open(installed.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat a {
  }, b{};
  if (!fd || ::fstat(source, &a) != 0 || ::fstat(fd.get(), &b) != 0 || a.st_size != b.st_size) return false;
  std::vector<char> left(chunk), right(chunk);
  for (off_t offset = 0;; offset += static_cast<off_t>(chunk)) {
    ssize_t got = readAt(source, left.data(), chunk, offset);
    if (got < 0 || readAt(fd.get(), right.data(), chunk, offset) != got) return false;
    if (std::memcmp(left.data(), right.data(), static_cast<size_t>(got)) != 0) return false;
    if (got < static_cast<ssize_t>(chunk)) return true;
  }
}

// Copies the whole open source into out, a piece at a time, and no more than largestCandidate
// bytes (the file may grow while it is copied): false when it is larger.
bool copyAll(int source, int out) {
  std::vector<char> buffer(chunk);
  for (off_t offset = 0;; offset += static_cast<off_t>(chunk)) {
    if (offset > largestCandidate) return false;
    ssize_t got = readAt(source, buffer.data(), chunk, offset);
    if (got < 0 || !writeAll(out, std::string_view(buffer.data(), static_cast<size_t>(got)))) return false;
    if (got < static_cast<ssize_t>(chunk)) return true;
  }
}

std::string trimmed(const std::string& text) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t start = 0;
  size_t end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace

std::optional<std::filesystem::path> acceptableSource(const std::filesystem::path& path) {
  if (RootOwned::refusal(path, true)) return std::nullopt;
  auto opened = openSource(path);
  if (!opened) return std::nullopt;
  return opened->second;
}

CodeRequirement requirement(const std::string& team) {
  return {team, {std::string(HelperConstants::daemonIdentifier)}};
}

bool satisfies(const std::filesystem::path& path, const std::string& team) {
  return !requirement(team).refusal(CodeSigning::verify(path));
}

std::optional<std::string> version(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  ChildProcess::Result result;
  try {
    result =
        ChildProcess::run({path.string(), "--print-version"}, {.timeout = timeout, .captureError = false});
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  auto text = trimmed(result.output);
  if (result.timedOut || result.status != 0 || text.empty()) return std::nullopt;
  return text;
}

Outcome update(const std::filesystem::path& source, const std::filesystem::path& installed,
               const std::string& team, const std::string& current,
               std::chrono::milliseconds versionTimeout) {
  // Walked before anything is opened; a missing source passes here and is said below.
  if (auto why = RootOwned::refusal(source, true))
    return Rejected{source.string() + " is not root's: " + *why + " (the helper is updated by installing it again)",
                    true};
  auto opened = openSource(source);
  if (!opened)
    return Rejected{source.string() + " is not usable right now (missing, a link, or not in Applications)",
                    true};
  const auto& src = opened->second;
  int candidate = opened->first.get();
  struct stat status {};
  if (::fstat(candidate, &status) != 0) return Rejected{"could not look at " + src.string(), true};
  if (status.st_size > largestCandidate)
    return Rejected{src.string() + " is larger than a daemon can be (" + std::to_string(status.st_size) + " bytes)"};
  if (sameContents(candidate, installed)) return Unchanged{};

  auto staging = installed;
  staging += ".new";
  struct Cleanup {
    std::filesystem::path path;
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup{staging};

  ::unlink(staging.c_str());
  {
    FileDescriptor out(::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!out || !copyAll(candidate, out.get()) || ::fchown(out.get(), 0, 0) != 0 ||
        ::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0) {
      return Rejected{"could not stage " + src.string(), true};
    }
  }
  if (!satisfies(staging, team)) return Rejected{src.string() + " is not signed by team " + team};
  auto newVersion = version(staging, versionTimeout);
  if (!newVersion) return Rejected{src.string() + " did not report a version", true};
  if (OstrelVersion::compare(*newVersion, current) <= 0) {
    return Rejected{src.string() + " is version " + *newVersion + ", not newer than " + current};
  }
  if (::rename(staging.c_str(), installed.c_str()) != 0)
    return Rejected{"could not replace " + installed.string(), true};
  return Updated{*newVersion};
}

std::optional<Stamp> stamp(const std::filesystem::path& path) {
  if (RootOwned::refusal(path)) return std::nullopt;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return Stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

}  // namespace ostrel::HelperSelfUpdate

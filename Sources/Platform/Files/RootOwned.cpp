#include "Platform/Files/RootOwned.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ostrel::RootOwned {
namespace {

// Links followed in one walk before it gives up, as the kernel's own limit.
constexpr int linkLimit = 40;

// The names of a path, last first, so that the next one to walk is at the back.
void pushNames(const std::filesystem::path& path, std::vector<std::string>& pending) {
  std::vector<std::string> names;
  for (const auto& name : path.relative_path()) names.push_back(name.string());
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

// Why the entry described by `info` could be changed by someone other than root.
std::optional<std::string> ownerRefusal(const std::filesystem::path& path, const struct stat& info) {
  if (info.st_uid != 0) return path.string() + " belongs to uid " + std::to_string(info.st_uid);
  if (S_ISLNK(info.st_mode)) return std::nullopt;  // a link's own mode means nothing
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (othersWrite && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0))
    return path.string() + " is writable by others";
  return std::nullopt;
}

std::string lookFailure(const std::filesystem::path& path, int error) {
  return path.string() + " cannot be looked at: " + std::strerror(error);
}

}  // namespace

std::optional<std::string> refusal(const std::filesystem::path& path, bool missingAllowed) {
  if (!path.is_absolute()) return path.string() + " is not an absolute path";
  std::filesystem::path at = "/";
  struct stat info {};
  if (::lstat("/", &info) != 0) return lookFailure(at, errno);
  if (auto why = ownerRefusal(at, info)) return why;
  mode_t atMode = info.st_mode;  // of the folder `at`

  std::vector<std::string> pending;
  pushNames(path, pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // `at` holds no link, so its parent is the folder walked through to reach it.
      at = at.parent_path();
      continue;
    }
    const std::filesystem::path next = at / name;
    if (::lstat(next.c_str(), &info) != 0) {
      // A sticky folder that others may write lets them make the missing name first.
      if (errno == ENOENT && missingAllowed && (atMode & (S_IWGRP | S_IWOTH)) != 0)
        return next.string() + " is missing, and others may make it in " + at.string();
      if (errno == ENOENT && missingAllowed) return std::nullopt;
      return lookFailure(next, errno);
    }
    if (auto why = ownerRefusal(next, info)) return why;
    if (S_ISLNK(info.st_mode)) {
      if (++links > linkLimit) return next.string() + " leads through too many links";
      char target[PATH_MAX];
      const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
      if (length < 0) return lookFailure(next, errno);
      if (static_cast<size_t>(length) >= sizeof target) return lookFailure(next, ENAMETOOLONG);
      const std::filesystem::path leadsTo(std::string(target, static_cast<size_t>(length)));
      if (leadsTo.is_absolute()) at = "/";
      pushNames(leadsTo, pending);
      continue;
    }
    if (!pending.empty() && !S_ISDIR(info.st_mode)) return next.string() + " is not a folder";
    at = next;
    atMode = info.st_mode;
  }
  return std::nullopt;
}

}  // namespace ostrel::RootOwned

#include "CleanKit/Scanners/UsersWork.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/WorkTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>

namespace ostrel::UsersWork {
namespace {

constexpr std::array<std::string_view, 9> syncMarks = {
    ".stfolder",         ".stignore",          ".stversions",
    ".csync_journal.db", ".nextcloudsync.log", ".owncloudsync.log",
    ".dropbox",          ".dropbox.cache",     ".debris"};
// The Nextcloud and ownCloud clients name their journal after the account and folder.
constexpr std::array<const char*, 2> syncJournals = {".sync_*.db", "._sync_*.db"};

bool isExportsName(std::string_view name) {
  const std::string lower = asciiLowercase(name);
  return lower == "exports" || lower == "export";
}

int openFolder(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// The kind of the entry, from the listing where it says, else from its status (links not followed).
mode_t kindOf(int folder, const struct dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return S_IFDIR;
    case DT_REG:
      return S_IFREG;
    case DT_UNKNOWN: {
      struct stat status {};
      return ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? status.st_mode & S_IFMT : 0;
    }
    default:
      return S_IFLNK;  // links, devices, FIFOs, sockets: nothing to look into
  }
}

struct Pending {
  std::string path;
  int depth = 0;
  bool inVirtualenv = false;
};

}  // namespace

bool isSyncMark(std::string_view name) {
  if (std::find(syncMarks.begin(), syncMarks.end(), name) != syncMarks.end()) return true;
  const std::string text(name);
  return std::any_of(syncJournals.begin(), syncJournals.end(),
                     [&](const char* pattern) { return ::fnmatch(pattern, text.c_str(), FNM_PERIOD) == 0; });
}

Finding in(const std::string& folder) {
  Finding finding;
  const int rootFD = openFolder(AT_FDCWD, folder.c_str());
  if (rootFD < 0) return finding;
  const std::optional<std::uint64_t> mount = MountPoints::id(rootFD, "");
  ::close(rootFD);
  const size_t slash = folder.find_last_of('/');
  if (isExportsName(slash == std::string::npos ? folder : folder.substr(slash + 1))) {
    finding.work = Kind::exports;
    return finding;
  }
  // Breadth first: what lies near the top (a work tree's metadata, an exports folder) ends the walk
  // soonest, and an outer virtual environment is met before any inside it.
  std::deque<Pending> pending = {{folder, 0, false}};
  while (!pending.empty()) {
    if (ScanCancellation::currentIsCancelled()) return finding;
    const Pending current = std::move(pending.front());
    pending.pop_front();
    const int fd = openFolder(AT_FDCWD, current.path.c_str());
    if (fd < 0) continue;
    if (MountPoints::id(fd, "") != mount) {
      ::close(fd);
      continue;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      continue;
    }
    bool virtualenv = false;
    std::vector<std::string> folders;
    while (const struct dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (WorkTree::isMark(name)) finding.work = Kind::workTree;
      if (isSyncMark(name)) finding.work = Kind::syncFolder;
      const mode_t kind = kindOf(fd, *entry);
      // Resilio Sync keeps its list of what not to sync in the ".sync" folder of each synced folder.
      if (name == ".sync" && kind == S_IFDIR &&
          ::faccessat(fd, ".sync/IgnoreList", F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        finding.work = Kind::syncFolder;
      if (kind == S_IFDIR && current.depth == 0 && isExportsName(name)) finding.work = Kind::exports;
      if (finding.work) {
        ::closedir(listing);
        finding.virtualenvs.clear();
        return finding;
      }
      if (name == "pyvenv.cfg" && kind == S_IFREG) virtualenv = true;
      if (kind == S_IFDIR) folders.emplace_back(name);
    }
    ::closedir(listing);
    if (virtualenv && !current.inVirtualenv) finding.virtualenvs.push_back(current.path);
    for (const std::string& name : folders)
      pending.push_back({current.path + "/" + name, current.depth + 1, current.inVirtualenv || virtualenv});
  }
  return finding;
}

std::optional<std::string> poetryProject(std::string_view folderName) {
  // "-py" and a version of digits and one dot end the name.
  const size_t py = folderName.rfind("-py");
  if (py == std::string_view::npos) return std::nullopt;
  const std::string_view version = folderName.substr(py + 3);
  const size_t dot = version.find('.');
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dot == std::string_view::npos || !digits(version.substr(0, dot)) || !digits(version.substr(dot + 1)))
    return std::nullopt;
  // Before it, "-" and the first 8 characters of the URL-safe Base64 of the path's SHA-256.
  constexpr size_t hashLength = 8;
  if (py < hashLength + 2 || folderName[py - hashLength - 1] != '-') return std::nullopt;
  const std::string_view hash = folderName.substr(py - hashLength, hashLength);
  if (!std::all_of(hash.begin(), hash.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '_';
      })) {
    return std::nullopt;
  }
  return std::string(folderName.substr(0, py - hashLength - 1));
}

}  // namespace ostrel::UsersWork

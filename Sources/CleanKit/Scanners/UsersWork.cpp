#include "CleanKit/Scanners/UsersWork.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "Platform/Files/FolderWalk.h"
#include "Platform/Files/WorkTree.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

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

}  // namespace

bool isSyncMark(std::string_view name) {
  if (std::find(syncMarks.begin(), syncMarks.end(), name) != syncMarks.end()) return true;
  const std::string text(name);
  return std::any_of(syncJournals.begin(), syncJournals.end(),
                     [&](const char* pattern) { return ::fnmatch(pattern, text.c_str(), FNM_PERIOD) == 0; });
}

Finding in(const std::string& folder) {
  Finding finding;
  // The environments found so far, for telling one inside another by its folders above it: a
  // lookup per folder above, not a comparison with every environment found.
  std::unordered_set<std::string> found;
  const auto insideVirtualenv = [&](const std::string& path) {
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash >= folder.size();
         slash = slash == 0 ? std::string::npos : path.rfind('/', slash - 1)) {
      if (found.contains(path.substr(0, slash))) return true;
    }
    return false;
  };
  FolderWalk::Visitor visitor;
  visitor.enter = [&](const FolderWalk::Folder& current) {
    if (current.depth == 0) {
      const size_t slash = folder.find_last_of('/');
      if (isExportsName(slash == std::string::npos ? folder : folder.substr(slash + 1))) {
        finding.work = Kind::exports;
        return true;
      }
    }
    return ScanCancellation::currentIsCancelled();
  };
  visitor.entry = [&](const FolderWalk::Folder& current, std::string_view name, mode_t kind) {
    if (WorkTree::isMark(name)) finding.work = Kind::workTree;
    if (isSyncMark(name)) finding.work = Kind::syncFolder;
    // Resilio Sync keeps its list of what not to sync in the ".sync" folder of each synced folder.
    if (name == ".sync" && kind == S_IFDIR &&
        ::faccessat(current.fd, ".sync/IgnoreList", F_OK, AT_SYMLINK_NOFOLLOW) == 0)
      finding.work = Kind::syncFolder;
    if (kind == S_IFDIR && current.depth == 0 && isExportsName(name)) finding.work = Kind::exports;
    if (finding.work) {
      finding.virtualenvs.clear();
      return true;
    }
    // The walk is breadth first: an environment holding this folder has been met already.
    if (name == "pyvenv.cfg" && kind == S_IFREG && !insideVirtualenv(current.path)) {
      finding.virtualenvs.push_back(current.path);
      found.insert(current.path);
    }
    return false;
  };
  // Breadth first: what lies near the top (a work tree's metadata, an exports folder) ends the walk
  // soonest, and an outer virtual environment is met before any inside it.
  FolderWalk::breadthFirst(folder, visitor);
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

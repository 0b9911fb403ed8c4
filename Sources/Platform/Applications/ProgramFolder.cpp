// A home program's own folder: taken whole only when nothing but that program can be in it.
#include "Platform/Applications/ProgramFolder.h"

#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Files/FolderWalk.h"
#include "Platform/Files/GuardedPlaces.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/WorkTree.h"
#include "Platform/SystemPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace ostrel::ProgramFolder {
namespace {

namespace fs = std::filesystem;

// Words of a name that tell a version's platform or release channel rather than which program it
// is ("Godot_v4.2.1-stable_linux.x86_64").
constexpr std::array<std::string_view, 14> platformWords = {
    "linux", "x64", "x86", "64", "32", "amd64", "arm64", "aarch64", "i386", "i686", "armhf", "stable", "release", "latest"};
// Words of a folder's or program's name that tell its packaging ("zed.app", "tool.sh").
constexpr std::array<std::string_view, 8> packagingWords = {"app", "appimage", "portable", "bin",
                                                            "sh",  "py",       "run",      "exe"};
// The entries of ~/.local that many programs share.
constexpr std::array<std::string_view, 14> localSharedNames = {
    "bin", "lib", "lib32", "lib64", "libexec", "include", "share", "state", "opt", "etc", "man", "src", "var", "pipx"};

std::vector<std::string> words(std::string_view name) {
  std::vector<std::string> found;
  std::string word;
  const auto end = [&] {
    if (!word.empty()) found.push_back(std::move(word));
    word.clear();
  };
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') {
      word.push_back(static_cast<char>(byte - 'A' + 'a'));
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte >= 0x80) {
      word.push_back(c);
    } else {
      end();
    }
  }
  end();
  const auto noise = [](const std::string& w) {
    return versionOrPlatformWord(w) || std::find(packagingWords.begin(), packagingWords.end(), w) != packagingWords.end();
  };
  std::erase_if(found, noise);
  return found;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

bool executableFile(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0 &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool versionOrPlatformWord(std::string_view w) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(w) || (w.size() > 1 && w[0] == 'v' && digits(w.substr(1))) || platformWord(w);
}

bool platformWord(std::string_view w) {
  return std::find(platformWords.begin(), platformWords.end(), w) != platformWords.end();
}

std::vector<fs::path> installFolders(const fs::path& home) {
  return {home / ".local/opt", home / "opt", home / "Applications", SystemPaths::base(SystemPaths::Base::data, home),
          home / ".local"};
}

bool localShared(std::string_view name) {
  return std::find(localSharedNames.begin(), localSharedNames.end(), name) != localSharedNames.end();
}

std::vector<fs::path> toolTrees(const fs::path& home) {
  const fs::path data = SystemPaths::base(SystemPaths::Base::data, home);
  return {data / "JetBrains/Toolbox/apps", home / ".local/pipx/venvs", data / "pipx/venvs"};
}

bool namedAfter(std::string_view folder, const std::vector<std::string>& names) {
  const std::vector<std::string> folderWords = words(folder);
  if (folderWords.empty()) return false;
  const std::string whole = joined(folderWords);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    const std::string key = joined(words(name));
    if (key.size() < 3) return false;
    return whole == key || folderWords.front() == key || (key.size() >= 4 && whole.ends_with(key));
  });
}

Finder::Finder(const fs::path& home, std::set<fs::path> programs)
    : home_(home),
      programs_(std::move(programs)),
      shared_(SharedPlaces::folders(home)),
      mounts_(MountTable::current()) {
  for (const fs::path& place : installFolders(home)) {
    installFolders_.push_back(place.lexically_normal());
    installFolders_.push_back(PathText::resolved(place));
  }
  for (const fs::path& tree : toolTrees(home)) {
    toolTrees_.push_back(tree.lexically_normal());
    toolTrees_.push_back(PathText::resolved(tree));
  }
  for (const std::string_view place : GuardedPlaces::structural) notHeld_.push_back(PathText::resolved(home / place));
  for (const std::string_view place : GuardedPlaces::conventional) notHeld_.push_back(PathText::resolved(home / place));
  for (const auto kind : GuardedPlaces::otherUserFolders)
    notHeld_.push_back(PathText::resolved(SystemPaths::userFolder(kind, home)));
  for (const std::string_view place : GuardedPlaces::sealed) notNear_.push_back(PathText::resolved(home / place));
  for (const std::string_view place : GuardedPlaces::personal) notNear_.push_back(PathText::resolved(home / place));
  for (const auto kind : GuardedPlaces::personalUserFolders)
    notNear_.push_back(PathText::resolved(SystemPaths::userFolder(kind, home)));
}

// Whether the folder is, holds or lies in a place the deletion guard keeps, or is or holds a user
// folder.
bool Finder::kept(const fs::path& folder) const {
  const auto isOrHolds = [&](const fs::path& place) { return folder == place || PathText::inside(place, folder); };
  return std::any_of(notHeld_.begin(), notHeld_.end(), isOrHolds) ||
         std::any_of(notNear_.begin(), notNear_.end(),
                     [&](const fs::path& place) { return isOrHolds(place) || PathText::inside(folder, place); });
}

// Whether the folder holds a program other than `program` (the programs inside a folder sort
// right after it).
bool Finder::holdsAnother(const fs::path& folder, const fs::path& program) const {
  for (auto it = programs_.upper_bound(folder); it != programs_.end() && PathText::inside(*it, folder); ++it) {
    if (*it != program) return true;
  }
  return false;
}

std::optional<fs::path> Finder::own(const fs::path& program, const std::vector<std::string>& names) const {
  if (!executableFile(program)) return std::nullopt;
  std::optional<fs::path> folder;
  for (const fs::path& tree : toolTrees_) {
    if (!PathText::inside(program, tree)) continue;
    // The tool's tree holds one folder per application: the one the program lies in.
    folder = tree / *program.lexically_relative(tree).begin();
    if (*folder == program) return std::nullopt;
    break;
  }
  if (!folder) {
    fs::path candidate = program.parent_path();
    if (candidate.filename() == "bin") candidate = candidate.parent_path();
    const fs::path parent = candidate.parent_path();
    const bool placed = std::find(installFolders_.begin(), installFolders_.end(), parent) != installFolders_.end();
    const bool local = parent == (home_ / ".local").lexically_normal() || parent == PathText::resolved(home_ / ".local");
    if (!placed || (local && localShared(candidate.filename().string())) ||
        !namedAfter(candidate.filename().string(), names))
      return std::nullopt;
    folder = candidate;
  }
  if (!PathText::inside(*folder, home_)) return std::nullopt;
  if (WorkTree::holds(*folder, home_) || SharedPlaces::is(*folder, shared_) || kept(*folder) ||
      SharedPlaces::holdsMount(*folder, mounts_) || holdsAnother(*folder, program) || WorkTree::within(*folder))
    return std::nullopt;
  return folder;
}

std::vector<fs::path> writtenLater(const fs::path& folder, const std::vector<fs::path>& programs) {
  std::set<std::pair<dev_t, ino_t>> programFiles;
  for (const fs::path& program : programs) {
    struct stat status {};
    if (::stat(program.c_str(), &status) == 0) programFiles.emplace(status.st_dev, status.st_ino);
  }
  // Every file below the folder (anything but a folder, links not followed) with its times, and
  // each folder inside that could not be read.
  struct Found {
    std::string path;
    std::optional<struct stat> status;  // none: a folder that could not be read
    bool later = false;
  };
  std::string top = folder.lexically_normal().string();
  while (top.size() > 1 && top.ends_with('/')) top.pop_back();
  std::vector<Found> found;
  FolderWalk::Visitor visitor;
  visitor.entry = [&](const FolderWalk::Folder& at, std::string_view name, mode_t kind) {
    struct stat status {};
    if (kind != S_IFDIR && ::fstatat(at.fd, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
      found.push_back({at.path + "/" + std::string(name), status});
    return false;
  };
  visitor.unreadable = [&](const std::string& path) {
    if (path != top) found.push_back({path, std::nullopt});
    return false;
  };
  FolderWalk::breadthFirst(top, visitor);

  std::optional<time_t> installed;
  for (const Found& file : found) {
    if (file.status && (!installed || file.status->st_ctim.tv_sec < *installed)) installed = file.status->st_ctim.tv_sec;
  }
  const auto after = [&](const timespec& time) { return installed && time.tv_sec - *installed > installWindow.count(); };
  for (Found& file : found) {
    file.later = !file.status || (!programFiles.contains({file.status->st_dev, file.status->st_ino}) &&
                                  (after(file.status->st_mtim) || after(file.status->st_ctim)));
  }
  // Each folder inside: how many of its files there are and how many were written later.
  std::map<std::string, std::pair<size_t, size_t>> counts;
  for (const Found& file : found) {
    for (fs::path up = fs::path(file.path).parent_path(); up.native().size() > top.size(); up = up.parent_path()) {
      auto& [all, later] = counts[up.native()];
      ++all;
      if (file.later) ++later;
    }
  }
  std::set<fs::path> parts;
  for (const Found& file : found) {
    if (!file.later) continue;
    fs::path part = file.path;
    // The folders that hold only what was written later lie one in another, up from the file.
    for (fs::path up = part.parent_path(); up.native().size() > top.size(); up = up.parent_path()) {
      const auto& [all, later] = counts[up.native()];
      if (all != later) break;
      part = up;
    }
    parts.insert(part);
  }
  return {parts.begin(), parts.end()};
}

std::optional<fs::path> own(const fs::path& program, const std::vector<std::string>& names, const fs::path& home,
                            const std::set<fs::path>& otherPrograms) {
  return Finder(home, otherPrograms).own(program, names);
}

}  // namespace ostrel::ProgramFolder

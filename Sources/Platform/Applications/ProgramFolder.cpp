// A home program's own folder: taken whole only when nothing but that program can be in it.
#include "Platform/Applications/ProgramFolder.h"

#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Files/GuardedPlaces.h"
#include "Platform/Files/PathText.h"
#include "Platform/Files/WorkTree.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace ostrel::ProgramFolder {
namespace {

namespace fs = std::filesystem;

// Words of a folder's or program's name that tell a version, a platform or a packaging rather than
// which program it is ("VSCode-linux-x64", "zed.app", "tool.sh").
constexpr std::array<std::string_view, 22> packagingWords = {
    "linux", "x64",      "x86",      "64",  "32",     "amd64",   "arm64",  "aarch64", "i386", "i686", "armhf",
    "app",   "appimage", "portable", "bin", "stable", "release", "latest", "sh",      "py",   "run",  "exe"};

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
    const bool version = std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                         (w.size() > 1 && w[0] == 'v' &&
                          std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= '0' && c <= '9'; }));
    return version || std::find(packagingWords.begin(), packagingWords.end(), w) != packagingWords.end();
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

// Whether the folder is, holds or lies in a place the deletion guard keeps, or is or holds a user
// folder.
bool kept(const fs::path& folder, const fs::path& home) {
  const auto isOrHolds = [&](const fs::path& place) { return folder == place || PathText::inside(place, folder); };
  const auto isHoldsOrLiesIn = [&](const fs::path& place) {
    return isOrHolds(place) || PathText::inside(folder, place);
  };
  for (const std::string_view place : GuardedPlaces::structural) {
    if (isOrHolds(PathText::resolved(home / place))) return true;
  }
  for (const auto& table :
       {std::vector<std::string_view>(GuardedPlaces::sealed.begin(), GuardedPlaces::sealed.end()),
        std::vector<std::string_view>(GuardedPlaces::personal.begin(), GuardedPlaces::personal.end())}) {
    for (const std::string_view place : table) {
      if (isHoldsOrLiesIn(PathText::resolved(home / place))) return true;
    }
  }
  for (const std::string_view place : GuardedPlaces::conventional) {
    if (isOrHolds(PathText::resolved(home / place))) return true;
  }
  for (const auto kind : GuardedPlaces::personalUserFolders) {
    if (isHoldsOrLiesIn(PathText::resolved(SystemPaths::userFolder(kind, home)))) return true;
  }
  for (const auto kind : GuardedPlaces::otherUserFolders) {
    if (isOrHolds(PathText::resolved(SystemPaths::userFolder(kind, home)))) return true;
  }
  return false;
}

}  // namespace

std::vector<fs::path> installFolders(const fs::path& home) {
  return {home / ".local/opt", home / "opt", home / "Applications",
          SystemPaths::base(SystemPaths::Base::data, home), home};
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

std::optional<fs::path> own(const fs::path& program, const std::vector<std::string>& names,
                            const fs::path& home, const std::vector<fs::path>& otherPrograms) {
  if (!executableFile(program)) return std::nullopt;
  fs::path folder = program.parent_path();
  if (folder.filename() == "bin") folder = folder.parent_path();
  if (!PathText::inside(folder, home)) return std::nullopt;
  const std::vector<fs::path> places = installFolders(home);
  const bool placed = std::any_of(places.begin(), places.end(), [&](const fs::path& place) {
    return folder.parent_path() == place.lexically_normal() || folder.parent_path() == PathText::resolved(place);
  });
  if (!placed || !namedAfter(folder.filename().string(), names)) return std::nullopt;
  if (WorkTree::holds(folder, home) || SharedPlaces::is(folder, home) || kept(folder, home) ||
      SharedPlaces::holdsMount(folder, MountTable::current()))
    return std::nullopt;
  const bool holdsAnother =
      std::any_of(otherPrograms.begin(), otherPrograms.end(),
                  [&](const fs::path& other) { return other != program && PathText::inside(other, folder); });
  if (holdsAnother) return std::nullopt;
  return folder;
}

}  // namespace ostrel::ProgramFolder

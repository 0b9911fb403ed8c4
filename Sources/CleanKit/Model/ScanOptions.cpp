#include "CleanKit/Model/ScanOptions.h"

#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace ostrel {
namespace {

constexpr std::array<std::string_view, 16> projectFolderNames = {
    "Developer", "Projects", "projects", "Code",       "code",       "src",       "dev",       "work",
    "repos",     "git",      "github",   "github.com", "gitlab.com", "Workspace", "workspace", "Sites",
};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.ends_with(suffix);
}

}  // namespace

ScanOptions::ScanOptions()
    : projectRoots(defaultProjectRoots()),
      categories(allCleanCategories.begin(), allCleanCategories.end()),
      home(SystemPaths::home().string()) {}

std::vector<std::string> ScanOptions::defaultProjectRoots() {
  return defaultProjectRoots(SystemPaths::home().string());
}

std::vector<std::string> ScanOptions::defaultProjectRoots(const std::string& home) {
  // The mount table answers first. A network or FUSE mount (at one of the names, or holding it) is
  // searched only on request: it may no longer answer, and asking it would hold the caller for
  // ever, the window's thread among them.
  // A link is a way to such a mount too: where it leads is told from its text (UserFiles), and a
  // candidate is asked only for its own status (lstat) before it is known to be a real folder.
  const UserFiles files = UserFiles::ofRun(home);
  const auto mayNotAnswer = [&](const std::string& path) { return !files.mayAsk(path, true); };
  std::vector<std::string> candidates;
  for (const std::string_view name : projectFolderNames) {
    std::string path = home + "/" + std::string(name);
    if (!mayNotAnswer(path) && files.status(path, false)) candidates.push_back(std::move(path));
  }
  for (const std::string& name : files.names(home).value_or(std::vector<std::string>{})) {
    std::string path = home + "/" + name;
    if ((endsWith(name, ".com") || endsWith(name, ".org") || endsWith(name, ".io")) && !mayNotAnswer(path))
      candidates.push_back(std::move(path));
  }

  const std::string resolvedHome = files.resolved(home).value_or(home);
  std::vector<std::pair<std::string, std::string>> accepted;  // (path as written, resolved)
  for (const std::string& candidate : candidates) {
    const std::optional<struct stat> info = files.status(candidate, false);
    if (!info || !S_ISDIR(info->st_mode)) continue;
    const auto real = files.resolved(candidate);
    if (!real || *real == resolvedHome) continue;
    bool seen = false;
    for (const auto& [path, realPath] : accepted) seen = seen || realPath == *real;
    if (!seen) accepted.emplace_back(candidate, *real);
  }

  std::vector<std::string> roots;
  for (const auto& [path, realPath] : accepted) {
    bool inside = false;
    for (const auto& [otherPath, otherReal] : accepted) {
      inside = inside || (otherPath != path && realPath.starts_with(otherReal + "/"));
    }
    if (!inside) roots.push_back(path);
  }
  return roots;
}

}  // namespace ostrel

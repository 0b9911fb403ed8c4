#include "AgentDoctor/Actions/EditGuard.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Files/PathForm.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/Files/UserFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::EditGuard {
namespace {

constexpr std::array<std::string_view, 12> protectedEntries = {".ssh",
                                                               ".gnupg",
                                                               "Documents",
                                                               "Desktop",
                                                               "Pictures",
                                                               "Movies",
                                                               "Music",
                                                               "Library/Keychains",
                                                               ".claude/projects",
                                                               ".claude/memory",
                                                               ".codex/sessions",
                                                               ".git"};

// The protected entries relative to `home`: the table, then the personal folders the table does
// not name (Linux's user folders where user-dirs.dirs puts them, such as "视频" or "Media/Music").
std::vector<std::string> protectedBelow(const std::string& home) {
  std::vector<std::string> entries(protectedEntries.begin(), protectedEntries.end());
  for (const std::string& folder : Guard::personalFolders(home)) {
    std::string relative = folder.substr(home.size() + 1);
    if (std::find(entries.begin(), entries.end(), relative) == entries.end())
      entries.push_back(std::move(relative));
  }
  return entries;
}

// The first `count` components of a relative path ("a/b/c", 2 -> "a/b"); none when it has fewer.
std::optional<std::string> leading(const std::string& relative, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    end = relative.find('/', i == 0 ? 0 : end + 1);
    if (end == std::string::npos) return i + 1 == count ? std::optional<std::string>(relative) : std::nullopt;
  }
  return relative.substr(0, end);
}

// Both paths exist and the file system says they are one object (same device and inode, links
// not followed): on a file system that folds case, "documents" is "Documents".
bool sameObject(const UserFiles& files, const std::string& a, const std::string& b) {
  const std::optional<struct stat> first = files.status(a, false);
  const std::optional<struct stat> second = first ? files.status(b, false) : std::nullopt;
  return second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

}  // namespace

bool allowed(const std::string& path, const std::string& home) {
  std::string expanded = path;
  if (expanded == "~" || expanded.starts_with("~/")) expanded = home + expanded.substr(1);
  const std::string standardized = PathForm::standardized(expanded);
  const std::string prefix = home + "/";
  if (!standardized.starts_with(prefix)) return false;
  const std::string relative = standardized.substr(prefix.size());
  if (relative.empty()) return false;
  const UserFiles files = UserFiles::ofRun(home);
  for (const std::string& entry : protectedBelow(home)) {
    if (relative == entry || relative.starts_with(entry + "/")) return false;
    const std::size_t depth = static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '/')) + 1;
    const auto head = leading(relative, depth);
    if (head && sameObject(files, prefix + *head, prefix + entry)) return false;
  }
  if (relative.find('/') != std::string::npos) return true;
  return relative.ends_with(".json") || relative.ends_with(".log");
}

}  // namespace ostrel::EditGuard

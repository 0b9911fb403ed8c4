/*
 * Looks for version-control metadata by name in two directions: holds() climbs from a folder
 * through its parents, within() walks down through its contents. Both use one table of names, so a
 * name added there changes both answers.
 */
#include "Platform/Files/WorkTree.h"

#include "Platform/Files/FolderWalk.h"
#include "Platform/Files/PathText.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace ostrel::WorkTree {
namespace {

constexpr std::array<std::string_view, 9> workTreeMarks = {".git",   ".hg", ".svn",      ".bzr",    "_darcs",
                                                           ".pijul", ".jj", ".fslckout", "_FOSSIL_"};

}  // namespace

bool within(const std::filesystem::path& folder) {
  FolderWalk::Visitor visitor;
  visitor.entry = [](const FolderWalk::Folder&, std::string_view name, mode_t) { return isMark(name); };
  // What cannot be read may hold one: the folder is not proven free of work trees.
  visitor.unreadable = [](const std::string&) { return true; };
  return FolderWalk::breadthFirst(folder.native(), visitor);
}

bool holds(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& top) {
  for (std::filesystem::path level = folder.lexically_normal();; level = level.parent_path()) {
    for (const std::string_view mark : workTreeMarks) {
      struct stat status {};
      // lstat follows no link at the end, so even a dangling link named like a mark counts.
      if (::lstat((level / mark).c_str(), &status) == 0) return true;
    }
    // With top "/home/a", "/home/a/p" is checked, then "/home/a", and the climb ends; "/srv/x"
    // ends after its own check.
    if (top && (level == *top || !PathText::inside(level, *top))) return false;
    // The parent of "/" is "/" itself, so without this stop the loop would never end.
    if (!level.has_relative_path()) return false;
  }
}

bool isMark(std::string_view name) {
  return std::find(workTreeMarks.begin(), workTreeMarks.end(), name) != workTreeMarks.end();
}

}  // namespace ostrel::WorkTree

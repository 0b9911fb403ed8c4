#include "Platform/Files/WorkTree.h"

#include "Platform/Files/PathText.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace ostrel::WorkTree {
namespace {

constexpr std::array<std::string_view, 9> workTreeMarks = {".git",   ".hg", ".svn",      ".bzr",    "_darcs",
                                                           ".pijul", ".jj", ".fslckout", "_FOSSIL_"};

}  // namespace

bool within(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  struct stat top {};
  if (::lstat(folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return false;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    if (isMark(it->path().filename().string())) return true;
    // Links are not followed (the iterator does not), and another file system is not entered.
    std::error_code kind;
    if (it->symlink_status(kind).type() != fs::file_type::directory) continue;
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0 || status.st_dev != top.st_dev) it.disable_recursion_pending();
  }
  return false;
}

bool holds(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& top) {
  for (std::filesystem::path level = folder.lexically_normal();; level = level.parent_path()) {
    for (const std::string_view mark : workTreeMarks) {
      struct stat status {};
      if (::lstat((level / mark).c_str(), &status) == 0) return true;
    }
    if (top && (level == *top || !PathText::inside(level, *top))) return false;
    if (!level.has_relative_path()) return false;
  }
}

bool isMark(std::string_view name) {
  return std::find(workTreeMarks.begin(), workTreeMarks.end(), name) != workTreeMarks.end();
}

}  // namespace ostrel::WorkTree

/*
 * Walks up from the wanted folder to the nearest entry that exists, noting the missing paths
 * innermost first, then makes them in reverse so that each parent is there before its child.
 * Failures are thrown with errno as their code, and nothing already made is undone.
 */
#include "Platform/Files/NewFolders.h"

#include "Platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ostrel::NewFolders {
namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& folder) {
  throw std::system_error(error, std::generic_category(), "cannot make " + folder.string());
}

}  // namespace

std::vector<std::filesystem::path> make(const std::filesystem::path& folder, mode_t mode) {
  std::filesystem::path start = folder.lexically_normal();
  if (!start.has_filename() && start != start.root_path()) start = start.parent_path();  // "a/b/"
  std::vector<std::filesystem::path> missing;
  struct stat info {};
  // A relative "a/b" gives "a/b", then "a", then an empty parent, which ends the walk.
  for (std::filesystem::path part = start; !part.empty(); part = part.parent_path()) {
    if (::lstat(part.c_str(), &info) == 0) break;
    if (errno != ENOENT) fail(errno, part);
    missing.push_back(part);
    // "/" is its own parent, so the walk would not end there by itself.
    if (part == part.parent_path()) break;
  }
  std::vector<std::filesystem::path> made;
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (::mkdir(at->c_str(), 0700) != 0) {
      // Made meanwhile by someone else: theirs, and left as it is.
      if (errno == EEXIST && ::stat(at->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      fail(errno, *at);
    }
    FileDescriptor opened(::open(at->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened || ::fchmod(opened.get(), mode) != 0) fail(errno, *at);
    made.push_back(*at);
  }
  return made;
}

}  // namespace ostrel::NewFolders

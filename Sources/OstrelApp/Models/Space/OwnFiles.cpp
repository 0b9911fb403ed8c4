/*
 * Decides whether a home holds nothing but Ostrel's folders. It first collects those folders and
 * their parents below the home, then walks down from the home, entering only the collected parents
 * and stopping at the first entry that fits neither set.
 */
#include "OstrelApp/Models/Space/OwnFiles.h"

#include "CleanKit/Scanners/DiskScanner.h"
#include "Platform/Files/PathText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace ostrel::OwnFiles {
namespace {

// No home holding this many entries on the way to Ostrel's folders is taken for empty.
constexpr int entryLimit = 64;

}  // namespace

bool only(const std::string& home) {
  std::set<std::string> own;
  std::set<std::string> onTheWay;
  for (std::string& folder : DiskScanner::ownFolders(home)) {
    if (!PathText::inside(folder, home)) continue;
    // For a home /home/u, the folder /home/u/.config/ostrel puts /home/u/.config on the way.
    for (auto above = std::filesystem::path(folder).parent_path(); PathText::inside(above, home);
         above = above.parent_path())
      onTheWay.insert(above.string());
    own.insert(std::move(folder));
  }
  // Shared by all levels of the recursion, so the limit covers the whole look: the 65th entry ends
  // it.
  int seen = 0;
  std::function<bool(const std::string&)> holdsOnlyOwn = [&](const std::string& folder) {
    const int descriptor =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    // The listing now owns the descriptor and closes it; only when fdopendir fails must it be
    // closed by hand.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(descriptor), ::closedir);
    if (!listing) {
      ::close(descriptor);
      return false;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (++seen > entryLimit) return false;
      const std::string path = folder + "/" + entry->d_name;
      if (own.contains(path)) continue;
      struct stat status {};
      if (!onTheWay.contains(path) ||
          ::fstatat(::dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(status.st_mode) || !holdsOnlyOwn(path))
        return false;
    }
    // An empty folder also ends here, so an empty home counts as holding only Ostrel's files.
    return true;
  };
  return holdsOnlyOwn(home);
}

}  // namespace ostrel::OwnFiles

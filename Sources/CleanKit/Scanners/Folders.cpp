#include "CleanKit/Scanners/Folders.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"

#include <sys/stat.h>

#include <cerrno>

namespace ostrel::Folders {

bool gone(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return false;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  const std::string parent = PathText::parent(path);
  const auto entries = FS::entries(parent);
  return FS::isDirectory(parent) && entries && !entries->empty();
}

}  // namespace ostrel::Folders

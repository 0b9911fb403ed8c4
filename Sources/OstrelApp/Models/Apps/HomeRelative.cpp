#include "OstrelApp/Models/Apps/HomeRelative.h"

#include "CleanKit/FileSystem/FS.h"

namespace ostrel {

std::string homeRelative(const std::string& path, const std::string& home) {
  // FS::tilde also writes the home folder itself as "~"; here it stays as it is.
  if (path == home) return path;
  return FS::tilde(path, home);
}

}  // namespace ostrel

#include "CleanKit/Scanners/Folders.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/OwnMounts.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace ostrel::Folders {

namespace {

// Whether the path, as written, lies on a network or FUSE mount of the table: its server may not
// answer, and what it does not show may simply be out of reach.
bool onShare(const std::string& path) {
  const std::shared_ptr<const OwnMounts::Reading> reading = OwnMounts::current();
  const MountTable::Mount* mount = reading ? reading->table().holding(path) : nullptr;
  return mount != nullptr && MountsBelow::kindOf(mount->type) != MountsBelow::Kind::local;
}

}  // namespace

bool gone(const std::string& path) {
  // Nothing is asked where a share leads: a folder out of reach is not a deleted one.
  if (FS::keptOff(path, false) || onShare(path)) return false;
  struct stat status {};
  if (FS::statusOf(path, status)) return false;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  const std::string parent = PathText::parent(path);
  const auto entries = FS::entries(parent);
  return FS::isDirectory(parent) && entries && !entries->empty();
}

}  // namespace ostrel::Folders

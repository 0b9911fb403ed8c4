#include "Platform/GioTrash.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace ostrel {
namespace {

std::mutex scopeMutex;
Trash* installed = nullptr;

bool below(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Whether the folder is the top of a volume: the file system's root, or a mount point (its parent
// lies on another device).
bool volumeTop(const std::string& folder) {
  const std::string top = folder.empty() ? "/" : folder;
  struct stat here {
  }, above{};
  if (::stat(top.c_str(), &here) != 0 || ::stat((top + "/..").c_str(), &above) != 0) return false;
  return here.st_dev != above.st_dev || here.st_ino == above.st_ino;
}

// Whether some "<top><can>..." in the path has a volume's top before the can.
bool inVolumeTrash(const std::string& path, const std::string& can) {
  for (auto at = path.find(can); at != std::string::npos; at = path.find(can, at + 1)) {
    if (volumeTop(path.substr(0, at))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> GioTrash::moveToTrash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return std::nullopt;
  std::string message =
      error != nullptr && error->message != nullptr ? error->message : "could not move to the Trash";
  if (error != nullptr) g_error_free(error);
  return message;
}

bool GioTrash::contains(const std::string& path) const {
  if (below(path, std::string(g_get_user_data_dir()) + "/Trash")) return true;
  // Trash cans at the top of other volumes: "<top>/.Trash-<uid>/..." and "<top>/.Trash/<uid>/...".
  // A folder of that name anywhere else is the user's own.
  const std::string uid = std::to_string(::getuid());
  return inVolumeTrash(path, "/.Trash-" + uid + "/") || inVolumeTrash(path, "/.Trash/" + uid + "/");
}

Trash& Trash::current() {
  std::lock_guard lock(scopeMutex);
  if (installed != nullptr) return *installed;
  static GioTrash system;
  return system;
}

Trash::Scope::Scope(Trash& trash) {
  std::lock_guard lock(scopeMutex);
  previous_ = installed;
  installed = &trash;
}

Trash::Scope::~Scope() {
  std::lock_guard lock(scopeMutex);
  installed = previous_;
}

}  // namespace ostrel

#include "Platform/GioTrash.h"

#include "Platform/Files/MountsBelow.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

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
// A folder the gate keeps away is no volume's top here.
bool volumeTop(const std::string& folder, const UserFiles& files) {
  const std::string top = folder.empty() ? "/" : folder;
  const std::optional<struct stat> here = files.status(top);
  const std::optional<struct stat> above = here ? files.status(top + "/..") : std::nullopt;
  if (!here || !above) return false;
  return here->st_dev != above->st_dev || here->st_ino == above->st_ino;
}

// Whether some "<top><can>..." in the path has a volume's top before the can.
bool inVolumeTrash(const std::string& path, const std::string& can, const UserFiles& files) {
  for (auto at = path.find(can); at != std::string::npos; at = path.find(can, at + 1)) {
    if (volumeTop(path.substr(0, at), files)) return true;
  }
  return false;
}

// "<home>/.local/share/Trash" of the home folder in use.
std::string homeTrash() { return (SystemPaths::home() / ".local/share/Trash").lexically_normal().string(); }

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The record's time of deletion, in local time as the freedesktop rules ask.
std::string deletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The record's name is the item's name in the Trash plus this, and must fit in one file name.
constexpr std::string_view recordSuffix = ".trashinfo";

// The start of `name` that fits in `room` bytes, never ending inside a UTF-8 character.
std::string cut(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// The item's name in the Trash at the given attempt: its own name, then "<name>.2", "<name>.3"
// ...; a name too long to leave room for the record's suffix is shortened here, while the
// record's Path keeps the whole of it.
std::string entryName(const std::string& name, int attempt) {
  const std::size_t room = NAME_MAX - recordSuffix.size();
  if (attempt == 1) return cut(name, room);
  std::string number = ".";  // appended, not "." + ...: g++ 12 at -O3 warns (-Wstringop-overflow) there
  number += std::to_string(attempt);
  return cut(name, room - number.size()) + number;
}

// Moves `path` (absolute) into the home Trash `can`, which lies on its file system.
std::optional<std::string> moveIntoHomeTrash(const std::string& path, const std::string& can,
                                             const UserFiles& gate) {
  const std::string files = can + "/files";
  const std::string info = can + "/info";
  // A name taken by a mount point in the Trash is told by the mount table: a network or FUSE mount
  // there may never answer a question about its status.
  const MountsBelow mounts(files);
  const std::string name = std::filesystem::path(path).filename().string();
  char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  const std::string record =
      "[Trash Info]\nPath=" + std::string(escaped) + "\nDeletionDate=" + deletionDate() + "\n";
  g_free(escaped);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string entry = entryName(name, attempt);
    const std::string recordPath = info + "/" + entry + std::string(recordSuffix);
    // The record is claimed first, exclusively: it reserves the name against other programs.
    const int fd = gate.open(recordPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return systemError("could not write the Trash record");
    }
    if (mounts.atRelative(entry) != nullptr ||
        gate.status(files + "/" + entry, false)) {  // an item left without its record
      ::close(fd);
      ::unlink(recordPath.c_str());
      continue;
    }
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      const std::string failure = systemError("could not write the Trash record");
      ::unlink(recordPath.c_str());
      return failure;
    }
    if (::rename(path.c_str(), (files + "/" + entry).c_str()) != 0) {
      const std::string failure = std::strerror(errno);
      ::unlink(recordPath.c_str());
      return failure;
    }
    return std::nullopt;
  }
  return std::string("the Trash holds too many items of this name");
}

}  // namespace

std::optional<std::string> GioTrash::moveToTrash(const std::string& given, const UserFiles& files) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(given, error).lexically_normal().string();
  if (error) return systemError("could not move to the Trash");
  const std::optional<struct stat> found = files.status(path, false);
  if (!found) return systemError("could not move to the Trash");
  const struct stat& item = *found;

  const std::string can = homeTrash();
  // A Trash that leads onto a share the gate keeps away is not made nor asked.
  if (!files.mayAsk(can + "/files") || !files.mayAsk(can + "/info")) {
    errno = ENOTCONN;
    return systemError("could not move to the Trash");
  }
  std::filesystem::create_directories(can + "/files", error);
  std::filesystem::create_directories(can + "/info", error);
  // Private to the user, as GIO makes them.
  for (const std::string& folder : {can, can + "/files", can + "/info"}) ::chmod(folder.c_str(), 0700);
  const std::optional<struct stat> trashStatus = files.status(can + "/files");
  if (trashStatus && S_ISDIR(trashStatus->st_mode) && trashStatus->st_dev == item.st_dev) {
    return moveIntoHomeTrash(path, can, files);
  }
  // GIO sends an item of its login home's file system to that home's Trash.
  const std::string loginHome = g_get_home_dir();
  const std::optional<struct stat> loginStatus =
      loginHome != SystemPaths::home().string() ? files.status(loginHome) : std::nullopt;
  if (loginStatus && loginStatus->st_dev == item.st_dev) {
    return std::string("it is not on the disk of the home folder " + SystemPaths::home().string() +
                       ", and its Trash would be another home's");
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GError* failure = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &failure);
  g_object_unref(file);
  if (moved) return std::nullopt;
  std::string message =
      failure != nullptr && failure->message != nullptr ? failure->message : "could not move to the Trash";
  if (failure != nullptr) g_error_free(failure);
  return message;
}

bool GioTrash::accepts(const std::string& given, const UserFiles& files) const {
  std::error_code error;
  const std::string path = std::filesystem::absolute(given, error).lexically_normal().string();
  if (error) return true;
  // Nothing is asked of a share that may not answer: an item or a Trash that leads onto one is not
  // judged here (the clean says what became of it).
  const std::optional<struct stat> item = files.status(path, false);
  if (!item || !files.mayAsk(path)) return true;
  // The home Trash lies on the file system of its nearest folder that exists.
  std::filesystem::path can = homeTrash();
  std::optional<struct stat> trash;
  while (!(trash = files.status(can.string())) && can.has_relative_path()) {
    if (!files.mayAsk(can.string())) return true;
    can = can.parent_path();
  }
  if (trash && trash->st_dev == item->st_dev) return true;
  // As GIO decides when it trashes: by the mount holding the item.
  GUnixMountEntry* mount = g_unix_mount_for(path.c_str(), nullptr);
  const bool internal = mount != nullptr && g_unix_mount_is_system_internal(mount);
  if (mount != nullptr) g_unix_mount_free(mount);
  return !internal;
}

bool GioTrash::contains(const std::string& path, const UserFiles& files) const {
  if (below(path, homeTrash())) return true;
  // Trash cans at the top of other volumes: "<top>/.Trash-<uid>/..." and "<top>/.Trash/<uid>/...".
  // A folder of that name anywhere else is the user's own.
  const std::string uid = std::to_string(::getuid());
  return inVolumeTrash(path, "/.Trash-" + uid + "/", files) || inVolumeTrash(path, "/.Trash/" + uid + "/", files);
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

#include "Platform/Xpc/LibraryValidation.h"

#include "Platform/Files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

namespace ostrel::LibraryValidation {
namespace {

// The dynamic loader's variables that load or redirect code (those it ignores for programs run
// with raised privileges), and glibc's own code-loading ones.
constexpr std::array injectionVariables = {
    "LD_PRELOAD",      "LD_AUDIT",         "LD_LIBRARY_PATH", "LD_ORIGIN_PATH", "LD_PROFILE",
    "LD_DYNAMIC_WEAK", "LD_USE_LOAD_BIAS", "LD_HWCAP_MASK",   "GCONV_PATH",     "GLIBC_TUNABLES"};

std::string procPath(pid_t pid, const std::string& entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Who the process is, from /proc/<pid>/status:
//   TracerPid:	0
//   Uid:	1000	1000	1000	1000
//   Gid:	1000	1000	1000	1000
//   Groups:	24 27 1000
struct Status {
  long tracer = 0;
  uid_t realUid = 0;
  std::set<uid_t> uids;
  std::set<gid_t> gids;
};

std::optional<Status> statusOf(pid_t pid) {
  auto text = AtomicFile::read(procPath(pid, "status"));
  if (!text) return std::nullopt;
  Status status;
  bool sawUid = false;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::istringstream values(line.substr(colon + 1));
    if (name == "TracerPid") {
      values >> status.tracer;
    } else if (name == "Uid") {
      for (unsigned long value; values >> value;) {
        if (status.uids.empty()) status.realUid = static_cast<uid_t>(value);
        status.uids.insert(static_cast<uid_t>(value));
      }
      sawUid = true;
    } else if (name == "Gid" || name == "Groups") {
      for (unsigned long value; values >> value;) status.gids.insert(static_cast<gid_t>(value));
    }
  }
  if (!sawUid) return std::nullopt;
  return status;
}

std::optional<std::string> injectedVariable(pid_t pid) {
  auto environment = AtomicFile::read(procPath(pid, "environ"));
  if (!environment) return std::nullopt;
  std::istringstream entries(*environment);
  for (std::string entry; std::getline(entries, entry, '\0');) {
    auto equals = entry.find('=');
    if (equals == std::string::npos || equals + 1 == entry.size()) continue;
    std::string name = entry.substr(0, equals);
    if (std::find(injectionVariables.begin(), injectionVariables.end(), name) != injectionVariables.end())
      return name;
  }
  return std::nullopt;
}

// One executable file mapping of /proc/<pid>/maps:
//   7f12...000-7f12...000 r-xp 00026000 fe:00 332835   /usr/lib/x86_64-linux-gnu/libc.so.6
struct Mapping {
  std::string range;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool deleted = false;
};

// The kernel's own executable mappings, in every process: its system-call entry points and the
// page uprobes put their instructions in.
bool kernelsMapping(std::string_view name) {
  return name == "[vdso]" || name == "[vsyscall]" || name == "[uprobes]";
}

// The executable mappings of a process; `anonymous` is set when one of them maps no file and is
// none of the kernel's (a JIT's code, the heap or stack made executable, "[anon:<name>]").
std::vector<Mapping> executableMappings(const std::string& maps, bool& anonymous) {
  std::vector<Mapping> mappings;
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> range >> permissions >> offset >> device >> inode)) continue;
    if (permissions.size() < 3 || permissions[2] != 'x') continue;
    // The name begins after the spaces that follow the inode: a file's path, else a name of the
    // kernel's ("[heap]", "[anon:<any name the process gave>]"), else nothing.
    std::string name;
    std::getline(fields, name);
    name.erase(0, name.find_first_not_of(' '));
    if (!name.starts_with('/')) {
      if (!kernelsMapping(name)) anonymous = true;
      continue;
    }
    Mapping mapping;
    mapping.range = range;
    mapping.path = std::move(name);
    constexpr std::string_view deletedMark = " (deleted)";
    if (mapping.path.ends_with(deletedMark)) {
      mapping.path.resize(mapping.path.size() - deletedMark.size());
      mapping.deleted = true;
    }
    unsigned major = 0, minor = 0;
    if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2) mapping.device = makedev(major, minor);
    mapping.inode = static_cast<ino_t>(inode);
    mappings.push_back(std::move(mapping));
  }
  return mappings;
}

// Who owns a mapped file and who may write it, as the kernel holds its attributes.
struct FileOwner {
  bool mapped = true;  // false: the mapping is gone (and with it what it ran)
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};

// The attributes the kernel holds of a file, asking its file system nothing (a FUSE or network file
// system that no longer answers keeps nobody waiting); false with errno when there are none.
bool heldAttributes(const std::string& path, FileOwner& file) {
  struct statx info {};
  constexpr unsigned wanted = STATX_UID | STATX_GID | STATX_MODE;
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, wanted, &info) != 0) return false;
  if ((info.stx_mask & wanted) != wanted) {
    errno = EIO;
    return false;
  }
  file.uid = info.stx_uid;
  file.gid = info.stx_gid;
  file.mode = info.stx_mode;
  return true;
}

// The mapped inode itself, where root may follow map_files (a range that is no longer mapped is
// gone, and ran nothing since); else, where map_files is not ours to follow, the file at the path,
// when it is still the one mapped or cannot be compared (an overlay reports the lower file's
// device). Absent when neither can be told.
std::optional<FileOwner> mappedFile(pid_t pid, const Mapping& mapping) {
  FileOwner file;
  if (heldAttributes(procPath(pid, "map_files/" + mapping.range), file)) return file;
  if (errno == ENOENT) {
    file.mapped = false;
    return file;
  }
  if (errno != EPERM && errno != EACCES) return std::nullopt;
  if (!mapping.deleted && heldAttributes(mapping.path, file)) return file;
  return std::nullopt;
}

bool writableBy(const FileOwner& file, const Status& peer) {
  if (peer.uids.contains(file.uid)) return true;
  if ((file.mode & S_IWOTH) != 0) return true;
  return (file.mode & S_IWGRP) != 0 && peer.gids.contains(file.gid);
}

}  // namespace

std::optional<std::string> refusal(pid_t pid, const std::filesystem::path& executable, Scope scope) {
  auto status = statusOf(pid);
  if (!status) return "process is gone";
  if (status->uids == std::set<uid_t>{0}) return std::nullopt;
  if (status->tracer != 0) return "traced by pid " + std::to_string(status->tracer);
  if (scope == Scope::everything) {
    if (auto variable = injectedVariable(pid)) return "runs with " + *variable + " set";
  }

  auto maps = AtomicFile::read(procPath(pid, "maps"));
  if (!maps) return "process is gone";
  std::string program = executable.string();
  if (program.ends_with(" (deleted)")) program.resize(program.size() - 10);
  bool anonymous = false;
  const std::vector<Mapping> mappings = executableMappings(*maps, anonymous);
  if (anonymous) return "runs code in anonymous memory";
  std::set<std::tuple<std::string, dev_t, ino_t>> checked;
  for (const Mapping& mapping : mappings) {
    if (mapping.path == program) continue;
    if (mapping.path.starts_with("/memfd:")) return "runs code from " + mapping.path.substr(1);
    if (!checked.emplace(mapping.path, mapping.device, mapping.inode).second) continue;
    std::optional<FileOwner> file = mappedFile(pid, mapping);
    if (!file) return "maps code from " + mapping.path + ", which cannot be checked";
    if (!file->mapped) continue;  // unmapped since the list was read
    if (writableBy(*file, *status)) {
      uid_t user = status->uids.contains(file->uid) ? file->uid : status->realUid;
      return "maps code from " + mapping.path + ", which uid " + std::to_string(user) + " can write";
    }
  }

  // The kernel gives a dumpable process's /proc entries to its user and a non-dumpable one's to
  // root (all but the folders anyone may list): its memory file tells which it is.
  struct stat entry {};
  if (::stat(procPath(pid, "mem").c_str(), &entry) != 0) return "process is gone";
  if (entry.st_uid != 0) return "dumpable: uid " + std::to_string(entry.st_uid) + " can rewrite its memory";
  return std::nullopt;
}

}  // namespace ostrel::LibraryValidation

#include "Platform/Xpc/LibraryValidation.h"

#include "Platform/Files/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <set>
#include <string_view>
#include <tuple>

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

std::string mebibytes(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// What a caller's /proc entries may hold at most. A genuine caller's status is a few KiB, its
// environment a few KiB to tens of KiB and its mappings some hundred KiB (a few thousand lines);
// these bounds are far beyond, and keep what any caller costs the checks bounded (a process may
// map tens of thousands of files under paths of several KiB: a hundred MB of maps text).
constexpr std::size_t largestStatus = std::size_t{1} << 20;  // 65,536 groups fit
// A maps line is its fields and a path; a path longer than this cannot be told.
constexpr std::size_t longestMapsLine = std::size_t{64} << 10;

// A number at the start of `text` (in `base`), which is moved past it; absent when there is none.
template <class Number>
std::optional<Number> number(std::string_view& text, int base = 10) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// The next field of `text` (up to a space or tab), which is moved past it and the spaces after.
std::string_view field(std::string_view& text) {
  const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
  std::string_view taken = text.substr(0, end);
  text.remove_prefix(end);
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  return taken;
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
  std::string text;
  if (!SmallFile::read(procPath(pid, "status"), largestStatus, text)) return std::nullopt;
  Status status;
  bool sawUid = false;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view values = line.substr(colon + 1);
    values.remove_prefix(std::min(values.find_first_not_of(" \t"), values.size()));
    if (name == "TracerPid") {
      status.tracer = number<long>(values).value_or(0);
    } else if (name == "Uid") {
      for (std::string_view word = field(values); auto value = number<unsigned long>(word); word = field(values)) {
        if (status.uids.empty()) status.realUid = static_cast<uid_t>(*value);
        status.uids.insert(static_cast<uid_t>(*value));
      }
      sawUid = true;
    } else if (name == "Gid" || name == "Groups") {
      for (std::string_view word = field(values); auto value = number<unsigned long>(word); word = field(values))
        status.gids.insert(static_cast<gid_t>(*value));
    }
  }
  if (!sawUid) return std::nullopt;
  return status;
}

// The loader's variable the environment sets to something, the refusal when the environment is
// larger than a caller's may be, or nothing; absent when it cannot be read (the process is gone).
std::optional<std::string> environmentRefusal(pid_t pid) {
  std::string environment;
  const SmallFile::Outcome read = SmallFile::read(procPath(pid, "environ"), largestEnvironment, environment);
  if (read.problem == SmallFile::Problem::tooLarge)
    return "has a larger environment than a caller may have (over " + mebibytes(largestEnvironment) + ")";
  for (std::string_view rest = environment; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    const std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals + 1 == entry.size()) continue;
    const std::string_view name = entry.substr(0, equals);
    if (std::find(injectionVariables.begin(), injectionVariables.end(), name) != injectionVariables.end())
      return "runs with " + std::string(name) + " set";
  }
  return std::nullopt;
}

// One executable file mapping of /proc/<pid>/maps:
//   7f12...000-7f12...000 r-xp 00026000 fe:00 332835   /usr/lib/x86_64-linux-gnu/libc.so.6
struct Mapping {
  std::string_view range;
  dev_t device = 0;
  ino_t inode = 0;
  std::string_view path;
  bool deleted = false;
};

// Memory of the process's own making that has a file's name: a memfd, a shared anonymous mapping
// ("/dev/zero (deleted)"), a System V segment. Like anonymous memory, it holds whatever the process
// (or code its account loaded into it) wrote there, which no check of another process can tell
// from a JIT's code.
bool ownMemory(const Mapping& mapping) {
  return mapping.path.starts_with("/memfd:") ||
         (mapping.deleted && (mapping.path == "/dev/zero" || mapping.path.starts_with("/SYSV")));
}

// What one line of the maps says, when the mapping is executable and of a file (not the process's
// own memory: anonymous, the kernel's [vdso], a memfd, ...). Views into `line`.
std::optional<Mapping> executableMapping(std::string_view line) {
  Mapping mapping;
  mapping.range = field(line);
  const std::string_view permissions = field(line);
  field(line);  // the offset
  std::string_view device = field(line);
  std::string_view inodeField = field(line);
  const auto inode = number<unsigned long long>(inodeField);
  if (mapping.range.empty() || !inode || permissions.size() < 3 || permissions[2] != 'x') return std::nullopt;
  // The name is the rest of the line (the spaces after the inode were taken with it): a file's
  // path, else a name of the kernel's ("[heap]", "[vdso]", "[anon:<any name the process gave>]"),
  // else nothing.
  std::string_view name = line;
  if (!name.starts_with('/')) return std::nullopt;
  constexpr std::string_view deletedMark = " (deleted)";
  if (name.ends_with(deletedMark)) {
    name.remove_suffix(deletedMark.size());
    mapping.deleted = true;
  }
  mapping.path = name;
  const auto major = number<unsigned>(device, 16);
  if (major && device.starts_with(':')) {
    device.remove_prefix(1);
    if (const auto minor = number<unsigned>(device, 16)) mapping.device = makedev(*major, *minor);
  }
  mapping.inode = static_cast<ino_t>(*inode);
  if (ownMemory(mapping)) return std::nullopt;
  return mapping;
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
bool heldAttributes(const char* path, FileOwner& file) {
  struct statx info {};
  constexpr unsigned wanted = STATX_UID | STATX_GID | STATX_MODE;
  if (::statx(AT_FDCWD, path, AT_STATX_DONT_SYNC, wanted, &info) != 0) return false;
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
  if (heldAttributes(procPath(pid, "map_files/" + std::string(mapping.range)).c_str(), file)) return file;
  if (errno == ENOENT) {
    file.mapped = false;
    return file;
  }
  if (errno != EPERM && errno != EACCES) return std::nullopt;
  if (!mapping.deleted && heldAttributes(std::string(mapping.path).c_str(), file)) return file;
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
    if (auto refusal = environmentRefusal(pid)) return refusal;
  }

  // The maps are read a piece at a time and judged line by line, each line where it was read: what
  // a caller maps costs a bounded read and no copy of the text.
  std::string_view program = executable.native();
  if (program.ends_with(" (deleted)")) program.remove_suffix(10);
  std::optional<std::string> found;
  std::set<std::tuple<std::string, dev_t, ino_t>, std::less<>> checked;
  const SmallFile::Outcome read = SmallFile::lines(
      procPath(pid, "maps"), largestMaps, longestMapsLine, [&](std::string_view line) {
        std::optional<Mapping> mapping = executableMapping(line);
        if (!mapping || mapping->path == program) return true;
        if (!checked.emplace(std::string(mapping->path), mapping->device, mapping->inode).second) return true;
        std::optional<FileOwner> file = mappedFile(pid, *mapping);
        if (!file) {
          found = "maps code from " + std::string(mapping->path) + ", which cannot be checked";
          return false;
        }
        if (file->mapped && writableBy(*file, *status)) {
          uid_t user = status->uids.contains(file->uid) ? file->uid : status->realUid;
          found = "maps code from " + std::string(mapping->path) + ", which uid " + std::to_string(user) +
                  " can write";
          return false;
        }
        return true;  // the file is checked, or no longer mapped (and ran nothing since)
      });
  if (found) return found;
  if (read.problem == SmallFile::Problem::tooLarge)
    return "has more memory mappings than a caller may have (over " + mebibytes(largestMaps) + " of maps)";
  if (!read) return "process is gone";
  if (read.longLines > 0) return "maps a file whose name is too long to check";

  // The kernel gives a dumpable process's /proc entries to its user and a non-dumpable one's to
  // root (all but the folders anyone may list): its memory file tells which it is.
  struct stat entry {};
  if (::stat(procPath(pid, "mem").c_str(), &entry) != 0) return "process is gone";
  if (entry.st_uid != 0) return "dumpable: uid " + std::to_string(entry.st_uid) + " can rewrite its memory";
  return std::nullopt;
}

}  // namespace ostrel::LibraryValidation

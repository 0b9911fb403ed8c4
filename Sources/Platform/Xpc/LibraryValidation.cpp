#include "Platform/Xpc/LibraryValidation.h"

#include "Platform/Files/AtomicFile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <sstream>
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

std::vector<Mapping> executableMappings(const std::string& maps) {
  std::vector<Mapping> mappings;
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> range >> permissions >> offset >> device >> inode)) continue;
    if (permissions.size() < 3 || permissions[2] != 'x') continue;
    auto slash = line.find('/', static_cast<std::size_t>(fields.tellg()));
    if (slash == std::string::npos) continue;  // anonymous, [vdso], [stack]...
    Mapping mapping;
    mapping.range = range;
    mapping.path = line.substr(slash);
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

bool writableBy(const struct stat& file, const Status& peer) {
  if (peer.uids.contains(file.st_uid)) return true;
  if ((file.st_mode & S_IWOTH) != 0) return true;
  return (file.st_mode & S_IWGRP) != 0 && peer.gids.contains(file.st_gid);
}

}  // namespace

std::optional<std::string> refusal(pid_t pid, const std::filesystem::path& executable) {
  auto status = statusOf(pid);
  if (!status) return "process is gone";
  if (status->uids == std::set<uid_t>{0}) return std::nullopt;
  if (status->tracer != 0) return "traced by pid " + std::to_string(status->tracer);
  if (auto variable = injectedVariable(pid)) return "runs with " + *variable + " set";

  auto maps = AtomicFile::read(procPath(pid, "maps"));
  if (!maps) return "process is gone";
  std::string program = executable.string();
  if (program.ends_with(" (deleted)")) program.resize(program.size() - 10);
  std::set<std::tuple<std::string, dev_t, ino_t>> checked;
  for (const Mapping& mapping : executableMappings(*maps)) {
    if (mapping.path == program) continue;
    if (!checked.emplace(mapping.path, mapping.device, mapping.inode).second) continue;
    struct stat file {};
    // The mapped inode itself, where root may follow map_files; else the file at the path, when it
    // is still the one mapped or cannot be compared (an overlay reports the lower file's device).
    bool found = ::stat(procPath(pid, "map_files/" + mapping.range).c_str(), &file) == 0;
    if (!found && !mapping.deleted) found = ::stat(mapping.path.c_str(), &file) == 0;
    if (!found) return "maps code from " + mapping.path + ", which cannot be checked";
    if (writableBy(file, *status)) {
      uid_t user = status->uids.contains(file.st_uid) ? file.st_uid : status->realUid;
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

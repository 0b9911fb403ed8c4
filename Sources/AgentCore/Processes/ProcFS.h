#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FileDescriptor.h"

namespace ostrel {

// Reads the kernel's process file system. Every reader answers the empty value (none, an empty
// list, zero) when the file is missing or unreadable: a process can end between any two reads,
// and another user's process hides its executable, working folder and descriptors.
//
// The root, the clock tick and the clock are fields so that tests can read a fixture tree.
struct ProcFS {
  std::string root;             // "/proc" on a live system
  long clockTicks = 100;        // units per second of the CPU and start times in "stat"
  std::function<double()> now;  // seconds since 1970
  long pageKB = 4;              // KiB per page of the sizes in "statm"

  // SystemPaths::procRoot(), the system's clock tick and the real-time clock.
  static ProcFS live();

  // From <pid>/stat, a line like
  //   "4242 (tmux: server) S 1 4242 4242 0 -1 4194560 ... 81 20 ... 123456 ..."
  // whose name may itself hold spaces and ")"; the fields are counted from the last ")".
  struct Stat {
    int32_t pid = 0;
    int32_t ppid = 0;
    std::string name;         // the short command name (15 bytes; kernel workers longer)
    uint64_t cpuTicks = 0;    // user plus system time
    uint64_t startTicks = 0;  // start, in clock ticks after boot
    // Minor plus major page faults, and the resident size in pages; -1 when the line ends before
    // it (the sizes are then not known from here).
    uint64_t faults = 0;
    int64_t residentPages = -1;
  };
  // From <pid>/status: "Uid:\t1000\t1000\t1000\t1000", "VmRSS:\t  5120 kB", ... A size that is
  // not a whole number without sign, or is larger than any process can have (128 PiB), counts as
  // 0, as a missing one does.
  struct Status {
    std::optional<uint32_t> effectiveUid;
    int64_t residentKB = 0;
    int64_t anonymousKB = 0;  // RssAnon
    int64_t swappedKB = 0;    // VmSwap
  };

  // The numeric entries of the root, in order (listedPids); none when the root cannot be listed.
  std::optional<std::vector<int32_t>> pids() const;
  std::optional<Stat> stat(int32_t pid) const;
  // As stat(pid), through `held`: the process's "stat" kept open from an earlier call, so that
  // reading it again costs one read instead of an open, a read and a close. Only the kernel's
  // process file system (kernelFiles) serves an open file so: it reads what the process shows
  // now, and nothing once the process is gone, though a new process may have its pid by then.
  // So a kept file that reads nothing is closed and the pid's file opened afresh. With `hold`,
  // the file opened is kept in `held` for the next call; without it, `held` is left closed.
  std::optional<Stat> stat(int32_t pid, FileDescriptor& held, bool hold) const;
  // Whether the root is the kernel's process file system itself, rather than a folder of files.
  bool kernelFiles() const;
  std::optional<Status> status(int32_t pid) const;
  // From <pid>/statm, "52311 2450 1210 204 0 3021 0": sizes in pages, of which the resident
  // (anonymous, file-backed and shared memory) and the shared (file-backed and shared memory)
  // ones are read. Resident minus shared is the status file's RssAnon. None when a size is not a
  // whole number without sign, is larger than any process can have, or the shared pages exceed
  // the resident ones.
  struct Statm {
    int64_t residentKB = 0;
    int64_t sharedKB = 0;
  };
  std::optional<Statm> statm(int32_t pid) const;
  // Whether some memory is swapped out now: "SwapTotal" above "SwapFree" in the root's
  // "meminfo". True when that cannot be read, since then no process can be assumed to have none.
  bool swapInUse() const;
  // <pid>/cmdline split at its zero bytes, each argument repaired as UTF-8.
  std::vector<std::string> arguments(int32_t pid) const;
  // The target of <pid>/exe or <pid>/cwd; a " (deleted)" mark the kernel adds to a removed
  // file is dropped. None when unreadable or empty.
  std::optional<std::string> link(int32_t pid, const char* which) const;
  // Device and inode of what <pid>/<which> ("cwd", "fd/7") leads to, from the kernel's own
  // figures (statx without a sync, so a network or FUSE mount is not asked); none when unreadable.
  std::optional<std::pair<dev_t, ino_t>> openIdentity(int32_t pid, const std::string& which) const;
  // The paths of the descriptors in <pid>/fd, in descriptor order; sockets, pipes and other
  // objects without a path are left out.
  std::vector<std::string> descriptorPaths(int32_t pid) const;
  // The same with each descriptor's number.
  std::vector<std::pair<int, std::string>> descriptors(int32_t pid) const;
  // The boot time ("btime" of the root's "stat"), read once per root and kept, so that start
  // times computed from it do not move when the wall clock is adjusted; 0 when unreadable.
  double bootTime() const;
  // Seconds since 1970 at which the process started; 0 when the boot time is unknown.
  double startTime(const Stat& stat) const;
  double startTime(uint64_t startTicks) const;  // the same from the start in clock ticks
};

}  // namespace ostrel

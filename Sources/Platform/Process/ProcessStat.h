#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace ostrel {

// What the kernel's status line of a process says about its life, from "<proc>/<pid>/stat":
//
//   4242 (my (odd) name) S 1 4242 4242 0 -1 4194560 ... 73561 ...
//
// The command name may hold spaces and parentheses, so fields are counted from the last ")".
struct ProcessStat {
  char state = 0;                    // R, S, D, T ...; Z for one that ended and was not yet reaped
  pid_t parent = 0;                  // the parent's pid (field 4)
  unsigned long long startTime = 0;  // clock ticks after boot (field 22), telling it from a later
                                     // process given the same pid

  // Absent when no such process is listed under `proc` or its line cannot be read.
  static std::optional<ProcessStat> read(pid_t pid, const std::filesystem::path& proc = "/proc");

  // Whether the process can still do anything: listed, and neither a zombie nor dead.
  bool running() const { return state != 'Z' && state != 'X' && state != 'x'; }
};

}  // namespace ostrel

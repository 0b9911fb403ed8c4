#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// What the platform's library validation guarantees to a service, checked here from the kernel's
// view of a process (/proc/<pid>) as far as it can be: that the signed program runs no library its
// user could have written, and that no process of its user can write into it. A signed program run
// by an ordinary user can be made to run other code: under a debugger, through the dynamic loader's
// variables, by loading a library the user wrote, or by code its account loads writing into its
// memory. A peer doing the plain ones, as far as it shows, is refused:
//
//   "traced by pid N"                                 a debugger or tracer is attached now
//   "runs with LD_PRELOAD set"                       (or LD_AUDIT, LD_LIBRARY_PATH, ... see below)
//   "maps code from <file>, which uid N can write"   executable mapping of a file its user owns or
//                                                    may write (through its groups too)
//   "maps code from <file>, which cannot be checked" executable mapping of a file that is gone from
//                                                    its path (a deleted file) and could not be
//                                                    reached through map_files
//   "dumpable: uid N can rewrite its memory"         the process is dumpable, so any process of its
//                                                    user may write into it (/proc/<pid>/mem,
//                                                    process_vm_writev) without being its tracer
//   "has more memory mappings than a caller may have (over 4 MiB of maps)"
//   "has a larger environment than a caller may have (over 4 MiB)"
//   "maps a file whose name is too long to check"    what the check cannot read in its bounds
//
// Code in memory of the process's own making is not refused: anonymous executable memory, a memfd,
// a shared anonymous mapping. The genuine program's libraries make such memory (a regular
// expression engine's or a graphics driver's JIT compiler), and refusing it would stop nothing:
// code loaded by the same account can copy itself just as well into a private copy of a root-owned
// file's mapping, which no check of another process tells from the file.
//
// What it reads is bounded whatever the process does: its status, its environment and its maps are
// read a piece at a time, up to largestEnvironment and largestMaps (far beyond any genuine
// caller's), and the maps are judged line by line where they were read.
//
// What it can see: the tracer at this moment; the environment the program started with (what the
// loader read), unless the program overwrote it since; every mapping of a file that is executable
// right now, by the very inode where the kernel lets root follow /proc/<pid>/map_files, otherwise by
// the file now at the mapped path; whether the process is dumpable now. Our callers make themselves
// non-dumpable at their first instruction (Xpc/tools/NotDumpable.cpp), after which no process of
// their user can write into their memory.
// What it cannot see: code written into the process's memory before it made itself non-dumpable
// (by a parent that starts it and rewrites it before its first instruction of its own), whatever
// code that the process's own account loads into it does in the program's own memory (a preloaded
// library that rewrites the environment it came by, copies its code into memory and leaves), and a
// library loaded or a tracer attached after the check; callers are checked again before each
// request. No check of another process can stop code its own account loads into it: this keeps out
// the plain cases, and whatever a caller sends, the daemon's own limits and failsafe hold. The
// program file itself is not judged here: its signature covers it and the kernel refuses writes
// to a running program.
//
// A root peer is not judged (root can replace the daemon itself); nor are the variables' empty
// values (they change nothing).
namespace LibraryValidation {

inline constexpr std::size_t largestMaps = std::size_t{4} << 20;
inline constexpr std::size_t largestEnvironment = std::size_t{4} << 20;

// What refusal() looks at. The environment lies in the process's memory, and reading that memory
// may read a file the process mapped there, whose file system may never answer; everything else
// (its /proc status, maps and memory file, and the attributes the kernel holds of the mapped files,
// AT_STATX_DONT_SYNC) asks no file system anything.
enum class Scope {
  everything,     // at admission, where a wait keeps nobody else waiting
  withoutMemory,  // before each request: the environment is what the loader read at the start,
                  // read at admission already; what it loaded shows in the mappings
};

// The refusal for the process, or absent when nothing of the above applies. A process that is
// gone gives "process is gone".
std::optional<std::string> refusal(pid_t pid, const std::filesystem::path& executable,
                                   Scope scope = Scope::everything);

}  // namespace LibraryValidation
}  // namespace ostrel

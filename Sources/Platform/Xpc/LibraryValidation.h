#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// What the platform's library validation guarantees to a service, checked here from the kernel's
// view of a process (/proc/<pid>): that the signed program runs only code its signature covers or
// that the peer's user could not have written. A signed program run by an ordinary user can be
// made to run other code: under a debugger, through the dynamic loader's variables, or by loading
// a library the user wrote. A peer doing any of that is refused:
//
//   "traced by pid N"                                 a debugger or tracer is attached now
//   "runs with LD_PRELOAD set"                       (or LD_AUDIT, LD_LIBRARY_PATH, ... see below)
//   "maps code from <file>, which uid N can write"   executable mapping of a file its user owns or
//                                                    may write (through its groups too)
//   "maps code from <file>, which cannot be checked" executable mapping of a file that is gone from
//                                                    its path (a deleted file, a memfd) and could
//                                                    not be reached through map_files
//   "dumpable: uid N can rewrite its memory"         the process is dumpable, so any process of its
//                                                    user may write into it (/proc/<pid>/mem,
//                                                    process_vm_writev) without being its tracer
//
// What it can see: the tracer at this moment; the environment the program started with (what the
// loader read), unless the program overwrote it since; every file mapped executable right now, by
// the very inode where the kernel lets root follow /proc/<pid>/map_files, otherwise by the file now
// at the mapped path; whether the process is dumpable now. Our callers make themselves
// non-dumpable at their first instruction (Xpc/tools/NotDumpable.cpp), after which no process of
// their user can write into their memory.
// What it cannot see: code written into the process's memory before it made itself non-dumpable
// (by a parent that starts it and rewrites it before its first instruction of its own), code in
// anonymous executable memory (a JIT), and a library loaded or a tracer attached after the check;
// callers check again before each request. The program file itself is not judged here: its
// signature covers it and the kernel refuses writes to a running program. Whatever a caller sends,
// the daemon's own limits and failsafe hold.
//
// A root peer is not judged (root can replace the daemon itself); nor are the variables' empty
// values (they change nothing).
namespace LibraryValidation {

// The refusal for the process, or absent when nothing of the above applies. A process that is
// gone gives "process is gone".
std::optional<std::string> refusal(pid_t pid, const std::filesystem::path& executable);

}  // namespace LibraryValidation
}  // namespace ostrel

// Linked into every program that speaks to the fan daemon: the application, the command-line tool,
// the socket probe, and the test programs signed as them (ostrel_sign links it into each program
// it signs as the application or the tool).
//
// A dumpable process can be rewritten by any other process of its user: /proc/<pid>/mem,
// process_vm_writev and ptrace all need no more than the same user. A signed caller whose memory
// its user can write runs whatever that user wants with the caller's signature, so the daemon
// admits a caller that is not root only while it is not dumpable (LibraryValidation), and this
// makes the callers so before any code of theirs runs. The kernel then hands the process's /proc
// entries to root, and only a process with CAP_SYS_PTRACE may look into its memory.
//
// What this cannot see: a process that starts the program and stops or rewrites it in the moment
// between its start and this first instruction (a parent that writes into its child's memory
// before the child's own code has run). The daemon's guarantees hold whatever any client sends:
// it writes only fan speeds, within the fans' limits, under its failsafe, and hands every fan
// back when it stops.

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Through the raw system call: at this point a sanitizer's interceptors are not set up yet.
void notDumpable(int, char**, char**) {
  ::syscall(SYS_prctl, PR_SET_DUMPABLE, 0L, 0L, 0L, 0L);
}

}  // namespace

// The executable's pre-initialisation array runs after the dynamic loader has mapped and relocated
// the program and its libraries, and before any library's constructor, any of our constructors and
// main: the earliest point a program's own code runs.
using Initializer = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] static Initializer notDumpableAtStart = notDumpable;

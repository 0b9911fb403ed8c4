#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::CommandRunner {

// What one run of an external program gave back. Nothing is thrown: callers decide from the
// flags and the status whether the output can be trusted.
struct Result {
  // The exit code, or the number of the signal that ended the program; -1 when it was never
  // started (invalid time-out, cancelled before start, start failure, pipe set-up failure).
  int32_t status = -1;
  // The bytes kept from standard output (and standard error when captured) as UTF-8 with
  // invalid sequences replaced, or the failure text when the program never ran.
  std::string output;
  bool timedOut = false;
  bool cancelled = false;
  // More output arrived than the limit allowed; the extra bytes were read and dropped.
  bool truncated = false;
};

// Runs `executable` (a full path; the PATH is not searched) with `arguments` passed as they are,
// no shell, and blocks the calling thread until it has ended. Never call it on a UI thread.
//
// - `directory`: the program's working folder; none keeps the caller's.
// - `environment`: when given, the program's whole environment; none inherits the caller's, with
//   HOME pointed at the home in use when OSTREL_HOME or a scope moved it
//   (SystemPaths::programEnvironment).
// - `timeout`: seconds, finite and above 0, else the result is status -1, "invalid timeout".
// - `outputLimit`: the most bytes kept (a negative limit keeps none); the rest is read and
//   dropped so the program never blocks on a full pipe.
// - `captureError`: standard error joins standard output in one pipe; otherwise it goes to the
//   null device. Standard input is always the null device.
// - `cancelled`: asked once before starting and about every 10 ms while the program runs, on
//   the calling thread.
//
// The program leads a process group of its own. On time-out or cancellation the whole group gets
// SIGTERM, and SIGKILL once the program has exited or 0.3 s later, so nothing the program started
// keeps running (except what moved itself into another group or session). Once the program itself
// has exited on its own the runner returns, even when a background child of it still holds the
// output pipe open; that child is left running. Safe to call from several threads at once: the
// pipes are close-on-exec, so no run inherits another's descriptors.
Result run(
    const std::string& executable, const std::vector<std::string>& arguments,
    const std::optional<std::string>& directory,
    const std::optional<std::map<std::string, std::string>>& environment, double timeout, int64_t outputLimit,
    bool captureError, const std::function<bool()>& cancelled = [] { return false; });

}  // namespace ostrel::CommandRunner

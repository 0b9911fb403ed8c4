#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Runs one program from an argument vector (never through a shell) and collects what it writes.
namespace ChildProcess {

struct Options {
  // After this long the child is killed and the result says timedOut; absent waits for ever.
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
  bool captureOutput = true;  // else standard output goes to /dev/null
  bool captureError = true;   // else standard error goes to /dev/null
  // The child's whole environment as "NAME=value" entries; absent inherits ours.
  std::optional<std::vector<std::string>> environment = std::nullopt;
};

struct Result {
  int status = -1;          // exit status, or 128 + the signal that ended it
  bool timedOut = false;    // killed at the time-out
  std::string output;       // standard output, when captured
  std::string errorOutput;  // standard error, when captured
};

// A status from waitpid as the shell gives it: the exit status, or 128 + the signal that ended
// the process; -1 for anything else (stopped).
int exitStatus(int waitStatus);

// argv[0] without a "/" is searched on PATH. Throws std::system_error when the program cannot be
// started (missing, not executable) or argv is empty. Standard input is /dev/null.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// Starts argv[0] (a path, not searched on PATH) detached: a child starts a new session and forks
// the program, so that the program is nobody's child here and outlives the caller. Its standard
// input, output and error are /dev/null and it starts with no signal ignored or blocked. True once
// the program runs (its exec succeeded); false for an empty argv.
bool startDetached(const std::vector<std::string>& argv);

}  // namespace ChildProcess
}  // namespace ostrel

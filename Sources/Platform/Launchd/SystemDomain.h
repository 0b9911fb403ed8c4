#pragma once

#include "Platform/Launchd/LaunchJob.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// Our launchd for the system domain: each bootstrapped job gets a supervisor process of its own
// that starts the job's program (at load when RunAtLoad or KeepAlive says so), sends its standard
// error and output to the job's files (creating their folder, 0755, as the system's own /var/log
// would exist), restarts it whenever it exits while KeepAlive holds, and on bootout stops it with
// SIGTERM (SIGKILL after 20 s) and goes away.
//
// One job per label, as launchd guarantees: a job whose supervisor died while its program runs on
// is still loaded. It cannot be bootstrapped a second time beside its program, and bootout stops
// the orphaned program itself.
//
// The jobs' records live in "/var/run/ostrel-launchd/<label>.json" below the system root, so a
// test or a simulated machine has a domain of its own. The program inherits the environment of
// the launchctl call that bootstrapped it.
namespace SystemDomain {

struct JobState {
  std::string label;
  std::string jobFile;
  std::string program;
  pid_t supervisor = 0;
  unsigned long long supervisorStart = 0;
  std::optional<pid_t> pid;             // the running program, absent between runs
  unsigned long long programStart = 0;  // its start time, telling it from a later process of that pid
  int runs = 0;                         // how many times the program was started
  std::optional<int> lastExitStatus;
  std::optional<std::string> outputProblem;  // why a standard error or output file could not be opened
  bool supervised = true;                    // false once the supervisor is gone and the program runs on
};

std::filesystem::path stateFolder();

// Loads the job and starts its supervisor; returns once the supervisor has recorded the job and
// started the program when it starts at load. Returns what the caller should be told that does
// not stop the job (empty when nothing): "cannot open <file>: <reason>; standard error goes to
// /dev/null". Throws LaunchdError: 5 for an unusable job file, 37 when the label is already loaded
// (its supervisor or its program still runs).
std::string bootstrap(const std::filesystem::path& jobFile);

// Stops the job's program and supervisor and waits until both are gone (an orphaned program is
// stopped by itself, SIGTERM then SIGKILL after 20 s). Throws LaunchdError 113 when no such job
// is loaded.
void bootout(const std::string& label);

// The job's record while its supervisor or its program runs; absent otherwise (a stale record is
// removed).
std::optional<JobState> state(const std::string& label);

// launchctl print's description. Throws LaunchdError 113 when no such job is loaded.
std::string print(const std::string& label);

}  // namespace SystemDomain
}  // namespace ostrel

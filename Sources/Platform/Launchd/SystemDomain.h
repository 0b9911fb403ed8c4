#pragma once

#include "Platform/Launchd/LaunchJob.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// Our launchd for the system domain: each bootstrapped job gets a supervisor process of its own
// that starts the job's program (at load when RunAtLoad or KeepAlive says so), sends its standard
// error and output to the job's files, restarts it whenever it exits while KeepAlive holds, and
// on bootout stops it with SIGTERM (SIGKILL after 20 s) and goes away.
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
  std::optional<pid_t> pid;  // the running program, absent between runs
  int runs = 0;              // how many times the program was started
  std::optional<int> lastExitStatus;
};

std::filesystem::path stateFolder();

// Loads the job and starts its supervisor; returns once the supervisor has recorded the job.
// Throws LaunchdError: 5 for an unusable job file, 37 when the label is already loaded.
void bootstrap(const std::filesystem::path& jobFile);

// Stops the job's program and supervisor and waits until both are gone. Throws LaunchdError 113
// when no such job is loaded.
void bootout(const std::string& label);

// The job's record while its supervisor runs; absent otherwise (a stale record is removed).
std::optional<JobState> state(const std::string& label);

// launchctl print's description. Throws LaunchdError 113 when no such job is loaded.
std::string print(const std::string& label);

}  // namespace SystemDomain
}  // namespace ostrel

#pragma once

#include "Platform/Launchd/LaunchJob.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One loaded job of a domain, as its supervisor records it.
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
  // Why the program was not started (a supervisor that is root runs only what root alone can
  // change); it is not started again until the job is loaded afresh.
  std::optional<std::string> refused;
  bool supervised = true;                    // false once the supervisor is gone and the program runs on
};

// Our launchd for one domain (the system's, or one user's "gui/<uid>"): each bootstrapped job
// gets a supervisor process of its own that starts the job's program (at load when RunAtLoad or
// KeepAlive says so), sends its standard error and output to the job's files (creating their
// folder, 0755, as the system's own /var/log would exist, and the files themselves 0600, never
// through a link in their place), restarts it when it exits while
// KeepAlive asks for it (always, or only after a failure or only after a success when KeepAlive is
// a dictionary with SuccessfulExit), and on bootout stops it with SIGTERM (SIGKILL after 20 s) and
// goes away.
//
// One job per label, as launchd guarantees: a job whose supervisor died while its program runs on
// is still loaded. It cannot be bootstrapped a second time beside its program, and bootout stops
// the orphaned program itself.
//
// The jobs' records live in "<folder>/<label>.json" (the folder 0755, the records 0644, whatever
// the umask), so a test or a simulated machine has a domain of its own. The program inherits the
// environment of the launchctl call that bootstrapped it.
//
// Run as root, our launchd runs and believes only what root alone can change (RootOwned): the job
// file, its program (checked again before every start) and the records' folder; a job's output
// files go to /dev/null, saying why, when their folder is not root's.
struct LaunchDomain {
  std::string name;  // "system" or "gui/501": how launchctl names the domain
  std::filesystem::path folder;
  // What bootout of a job that is not loaded ends with: the system domain's 113 "Could not find
  // specified service", a user domain's 3 "No such process".
  int notLoadedStatus = 113;
  std::string notLoadedText;

  // Loads the job and starts its supervisor; returns once the supervisor has recorded the job and
  // started the program when it starts at load. Returns what the caller should be told that does
  // not stop the job (empty when nothing): "cannot open <file>: <reason>; standard error goes to
  // /dev/null". Throws LaunchdError: 5 for an unusable job file (as root also a job file, program
  // or records' folder another account could change: "Bootstrap failed: 5: <why>"), 37 when the
  // label is already loaded (its supervisor or its program still runs).
  std::string bootstrap(const std::filesystem::path& jobFile) const;
  // Stops the job's program and supervisor and waits until both are gone (an orphaned program is
  // stopped by itself, SIGTERM then SIGKILL after 20 s). Throws LaunchdError (notLoadedStatus)
  // when no such job is loaded.
  void bootout(const std::string& label) const;
  // The job's record while its supervisor or its program runs; absent otherwise (a stale record
  // is removed).
  std::optional<JobState> state(const std::string& label) const;
  // Every loaded job, by label.
  std::vector<JobState> jobs() const;
  // launchctl print's description of one service ("\tstate = running", "\truns = 3", …). Throws
  // LaunchdError 113 when no such job is loaded.
  std::string print(const std::string& label) const;
  // launchctl print's description of the domain, with its services block:
  //   \tservices = {
  //   \t\t4242\t0\tcom.example.agent      (pid or "-", last exit status, label)
  //   \t}
  std::string printDomain() const;
};

}  // namespace ostrel

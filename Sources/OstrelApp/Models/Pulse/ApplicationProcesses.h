#pragma once

#include "AgentCore/Processes/ProcessIdentity.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "Platform/Workspace/Workspace.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The main process of each application in a series of readings: the one a quit or restart asks,
// named by the identity the reading itself gave it (its pid, start and executable), never by what
// holds that pid by the time it is asked. The running applications say which of an application's
// processes may be its main program (a browser's helpers run its executable too); of those only a
// process whose executable is the one the application folder starts counts, so a crash reporter
// or updater lying beside it in the folder never stands for the application, whatever its pid.
//
// Used by one reader, one reading at a time, off the window's thread: it reads the process table
// and the application folders.
class ApplicationProcesses {
 public:
  using ExecutableOf = std::function<std::filesystem::path(const std::filesystem::path& bundle)>;
  // The arguments of the process `identity` names, its program first; none when that pid no
  // longer holds that process (or they cannot be read).
  using ArgumentsOf = std::function<std::optional<std::vector<std::string>>(const ProcessIdentity& identity)>;

  ApplicationProcesses(ExecutableOf executableOf, ArgumentsOf argumentsOf)
      : executableOf_(std::move(executableOf)), argumentsOf_(std::move(argumentsOf)) {}

  // Sets `applicationIdentity` (with `applicationArguments`, read once when the main process is
  // first identified, and `applicationFolder`) of every application's program in `programs` that carries its
  // processes' identities to its main process among them, and clears it where none is (the main
  // program ended, or its pid went to a process the reading does not count as the application's).
  // A main process found before that this reading still identifies the same way is kept without
  // a look; the running applications are listed at most once per reading, and only then.
  // A folder or executable whose name is no valid UTF-8 is matched by the repaired text the
  // reading shows, and opened by its own bytes.
  void identify(std::vector<MachinePulse::Hog>& programs, Workspace& workspace);

 private:
  struct Main {
    ProcessIdentity identity;
    std::optional<std::vector<std::string>> arguments;  // after the program
    std::string folder;                                 // the application folder's own bytes
  };
  ExecutableOf executableOf_;
  ArgumentsOf argumentsOf_;
  std::map<std::string, Main> kept_;  // by application folder, as last identified
};

}  // namespace ostrel

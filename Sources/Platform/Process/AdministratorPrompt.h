#pragma once

#include <string>
#include <vector>

namespace ostrel {

// Runs a command as root: directly when this process already is root, otherwise through pkexec,
// which asks for an administrator's password.
namespace AdministratorPrompt {

struct Result {
  int status = -1;          // the command's exit status (pkexec passes it through)
  bool cancelled = false;   // the user dismissed the password dialog
  // The password given was not accepted (or the account may not act as root): pkexec's status 127
  // with its "Not authorized"; the command did not run.
  bool notAuthorized = false;
  // Nobody could be asked: pkexec is missing, or found no polkit authority or authentication
  // agent to show a password dialog; the command did not run.
  bool noPrompt = false;
  // The command would have gone through the password prompt while this process works on another
  // system root than "/" (SystemPaths): root, started with pkexec's clean environment, would act
  // on this system itself, not on the one the command names. Nothing ran; noPrompt is set too.
  bool otherSystemRoot = false;
  std::string errorOutput;  // standard error of the command (and of pkexec)
};

// How a command runs as root now: directly (this process is root), through the password prompt
// (canPrompt), or not at all.
enum class Route { direct, prompt, unavailable };
Route route();

// Whether a password prompt can be shown: pkexec is on the search path and polkit's authority
// answers on the system bus ("<system root>/run/dbus/system_bus_socket", where pkexec asks; the
// bus may start the authority for the question). Without the authority pkexec can only fail
// ("Error getting authority"). Whether an authentication agent runs in the session cannot be
// asked without showing it; pkexec tells when there is none (`Result::noPrompt`). Asks the bus
// afresh each time, waiting at most a few seconds.
bool canPrompt();

// The argument vector that runs argv as root: argv itself when alreadyRoot, else "pkexec" first.
std::vector<std::string> privilegedArgv(const std::vector<std::string>& argv, bool alreadyRoot);

// Runs argv as root and waits for it (directly when the route is direct, else through pkexec).
// Throws std::system_error when it cannot be started (directly). pkexec's status 126 (the dialog
// was dismissed) is reported as cancelled; pkexec's status 127 with its own words for a missing
// authority or agent, or no pkexec at all, as noPrompt. Through pkexec the command gets nothing
// of this process's environment (pkexec starts it with a clean one), so the caller puts in argv
// no program, device or file that its own settings picked; with another system root than "/"
// nothing is asked at all (otherSystemRoot).
Result run(const std::vector<std::string>& argv);

// Replaces what `route` answers, and so how `run` starts its command, for the lifetime of the
// object (tests: `direct` runs a stand-in without a password whoever runs the test). Not for
// concurrent creation.
class Scope {
 public:
  explicit Scope(Route route);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  int previous_;
};

}  // namespace AdministratorPrompt
}  // namespace ostrel

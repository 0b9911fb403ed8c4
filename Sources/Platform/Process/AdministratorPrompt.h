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
  std::string errorOutput;  // standard error of the command (and of pkexec)
};

// The argument vector that runs argv as root: argv itself when alreadyRoot, else "pkexec" first.
std::vector<std::string> privilegedArgv(const std::vector<std::string>& argv, bool alreadyRoot);

// Runs argv as root and waits for it. Throws std::system_error when it (or pkexec) cannot be
// started. pkexec's status 126 (the dialog was dismissed) is reported as cancelled.
Result run(const std::vector<std::string>& argv);

}  // namespace AdministratorPrompt
}  // namespace ostrel

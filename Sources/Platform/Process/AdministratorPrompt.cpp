#include "Platform/Process/AdministratorPrompt.h"

#include "Platform/Process/ChildProcess.h"

#include <unistd.h>

#include <system_error>

namespace ostrel::AdministratorPrompt {
namespace {

// pkexec's exit status when the user dismissed the authentication dialog.
constexpr int dismissedStatus = 126;
// pkexec's exit status when it could not ask (also its status when the command is not found).
constexpr int notAskedStatus = 127;

// What pkexec says when no password dialog can be shown: the polkit daemon cannot be reached
// ("Error getting authority: Error initializing authority: Could not connect: ..."), or no
// authentication agent runs in the session.
bool nobodyToAsk(const std::string& errorOutput) {
  return errorOutput.find("Error getting authority") != std::string::npos ||
         errorOutput.find("No authentication agent found") != std::string::npos;
}

}  // namespace

std::vector<std::string> privilegedArgv(const std::vector<std::string>& argv, bool alreadyRoot) {
  if (alreadyRoot) return argv;
  std::vector<std::string> result{"pkexec"};
  result.insert(result.end(), argv.begin(), argv.end());
  return result;
}

Result run(const std::vector<std::string>& argv) {
  bool root = ::geteuid() == 0;
  ChildProcess::Result child;
  try {
    child = ChildProcess::run(privilegedArgv(argv, root), {.captureOutput = false});
  } catch (const std::system_error& error) {
    if (root || error.code() != std::errc::no_such_file_or_directory) throw;
    return {.status = notAskedStatus, .noPrompt = true, .errorOutput = "pkexec: " + error.code().message()};
  }
  Result result;
  result.status = child.status;
  result.errorOutput = std::move(child.errorOutput);
  result.cancelled = !root && child.status == dismissedStatus;
  result.noPrompt = !root && child.status == notAskedStatus && nobodyToAsk(result.errorOutput);
  return result;
}

}  // namespace ostrel::AdministratorPrompt

#include "Platform/Process/AdministratorPrompt.h"

#include "Platform/Process/ChildProcess.h"

#include <unistd.h>

namespace ostrel::AdministratorPrompt {
namespace {

// pkexec's exit status when the user dismissed the authentication dialog.
constexpr int dismissedStatus = 126;

}  // namespace

std::vector<std::string> privilegedArgv(const std::vector<std::string>& argv, bool alreadyRoot) {
  if (alreadyRoot) return argv;
  std::vector<std::string> result{"pkexec"};
  result.insert(result.end(), argv.begin(), argv.end());
  return result;
}

Result run(const std::vector<std::string>& argv) {
  bool root = ::geteuid() == 0;
  auto child = ChildProcess::run(privilegedArgv(argv, root), {.captureOutput = false});
  Result result;
  result.status = child.status;
  result.errorOutput = std::move(child.errorOutput);
  result.cancelled = !root && child.status == dismissedStatus;
  return result;
}

}  // namespace ostrel::AdministratorPrompt

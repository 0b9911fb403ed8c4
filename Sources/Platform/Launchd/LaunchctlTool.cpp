#include "Platform/Launchd/LaunchctlTool.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ostrel {

std::filesystem::path launchctlTool() {
  if (const char* configured = std::getenv("OSTREL_LAUNCHCTL");
      configured != nullptr && *configured != '\0') {
    return configured;
  }
  std::error_code error;
  const auto executable = std::filesystem::canonical("/proc/self/exe", error);
  if (!error) {
    const auto beside = executable.parent_path() / "launchctl";
    if (std::filesystem::is_regular_file(beside, error) && ::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return "/bin/launchctl";
}

}  // namespace ostrel

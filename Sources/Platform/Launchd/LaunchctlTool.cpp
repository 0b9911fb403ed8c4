#include "Platform/Launchd/LaunchctlTool.h"

#include "Platform/Process/ProgramFolder.h"

#include <cstdlib>

namespace ostrel {

std::filesystem::path launchctlTool() {
  if (const char* configured = std::getenv("OSTREL_LAUNCHCTL");
      configured != nullptr && *configured != '\0') {
    return configured;
  }
  if (auto beside = ProgramFolder::executable("launchctl")) return *beside;
  return "/bin/launchctl";
}

}  // namespace ostrel

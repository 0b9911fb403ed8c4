#include "Platform/Launchd/LaunchctlTool.h"

#include "Platform/Process/ToolPath.h"

namespace ostrel {

std::filesystem::path launchctlTool() {
  return toolPath("launchctl", "OSTREL_LAUNCHCTL", "/bin/launchctl");
}

}  // namespace ostrel

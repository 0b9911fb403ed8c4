/*
 * Locates launchctl by giving ProgramFolder::tool its name, override variable and fallback path.
 */
#include "Platform/Launchd/LaunchctlTool.h"

#include "Platform/Process/ProgramFolder.h"

namespace ostrel {

std::filesystem::path launchctlTool() {
  return ProgramFolder::tool("launchctl", "OSTREL_LAUNCHCTL", "/bin/launchctl");
}

}  // namespace ostrel

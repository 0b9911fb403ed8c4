/*
 * Leaves the lookup to ProgramFolder::tool on every call, keeping no result here.
 */
#include "Platform/Spotlight/MdfindTool.h"

#include "Platform/Process/ProgramFolder.h"

namespace ostrel {

std::filesystem::path mdfindTool() {
  return ProgramFolder::tool("mdfind", "OSTREL_MDFIND", "mdfind");
}

}  // namespace ostrel

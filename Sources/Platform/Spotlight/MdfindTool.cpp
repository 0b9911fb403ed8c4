#include "Platform/Spotlight/MdfindTool.h"

#include "Platform/Process/ProgramFolder.h"

#include <cstdlib>

namespace ostrel {

std::filesystem::path mdfindTool() {
  if (const char* configured = std::getenv("OSTREL_MDFIND"); configured != nullptr && *configured != '\0') {
    return configured;
  }
  if (auto beside = ProgramFolder::executable("mdfind")) return *beside;
  return "mdfind";
}

}  // namespace ostrel

/*
 * Shortens a path for display by handing it and the home folder to Strings::display.
 */
#include "OstrelApp/Models/Apps/HomeRelative.h"

#include "AgentDoctor/Text/Strings.h"

namespace ostrel {

std::string homeRelative(const std::string& path, const std::string& home) {
  return Strings::display(path, home);
}

}  // namespace ostrel

/*
 * Offers launchd's operations on one fixed domain. Each operation builds a fresh LaunchDomain and
 * forwards to it, so nothing is kept in memory here: what one call leaves for the next is in the
 * record folder.
 */
#include "Platform/Launchd/SystemDomain.h"

#include "Platform/SystemPaths.h"

namespace ostrel::SystemDomain {

std::filesystem::path stateFolder() {
  return SystemPaths::system("/var/run/ostrel-launchd");
}

LaunchDomain domain() {
  return LaunchDomain{"system", stateFolder(), 113, "Boot-out failed: 113: Could not find specified service"};
}

std::string bootstrap(const std::filesystem::path& jobFile) {
  return domain().bootstrap(jobFile);
}
void bootout(const std::string& label) {
  domain().bootout(label);
}
std::optional<JobState> state(const std::string& label) {
  return domain().state(label);
}
std::string print(const std::string& label) {
  return domain().print(label);
}

}  // namespace ostrel::SystemDomain

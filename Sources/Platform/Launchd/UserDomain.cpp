/*
 * Describes one user's launchd domain: uid 501 gives "gui/501", while the state folder does not
 * depend on the uid.
 */
#include "Platform/Launchd/UserDomain.h"

#include "Platform/SystemPaths.h"

#include <string>

namespace ostrel::UserDomain {

std::filesystem::path stateFolder() {
  return SystemPaths::user(".local/state/ostrel-launchd");
}

LaunchDomain domain(uid_t uid) {
  return LaunchDomain{"gui/" + std::to_string(uid), stateFolder(), 3, "Boot-out failed: 3: No such process"};
}

}  // namespace ostrel::UserDomain

#pragma once

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "CleanKit/Removal/CleanResult.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// The uninstaller's removal of paths, shared by uninstalling an app and removing data of apps
// that are gone: each path, in order, is checked again right before it moves, and the outcome is
// added to `result`:
//   - the uninstaller's deletion guard (`uninstallRefusal` with `bundleIDs`) refuses it: failure
//     with the guard's reason;
//   - it no longer exists: skipped silently;
//   - an executable of `running` lies inside it: failure "a running executable uses this
//     location";
//   - else it goes to the Trash (never deleted): `removed` and its size from `sizes` (0 when it
//     has none) on success, the system's description of the failure otherwise.
// Sizes, identities and open files are not compared: an app's files are moved whole to the Trash,
// from where the user can put them back.
namespace CheckedTrash {

void move(const std::vector<std::string>& paths, const std::map<std::string, std::int64_t>& sizes,
          const Guard& guard, const std::vector<std::string>& bundleIDs, const ProcessTable& running,
          CleanResult& result);

}  // namespace CheckedTrash
}  // namespace ostrel

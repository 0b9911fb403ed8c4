#include "OstrelApp/Models/Pulse/ApplicationProcesses.h"

#include <algorithm>
#include <optional>

namespace ostrel {

void ApplicationProcesses::identify(std::vector<MachinePulse::Hog>& programs, Workspace& workspace) {
  std::optional<std::vector<Workspace::Application>> running;
  std::map<std::string, ProcessIdentity> identified;
  for (auto& program : programs) {
    if (!program.app) continue;
    program.applicationIdentity.reset();
    if (!program.processIdentities) continue;
    const auto& identities = *program.processIdentities;
    const auto listed = [&](const ProcessIdentity& identity) {
      return std::find(identities.begin(), identities.end(), identity) != identities.end();
    };
    if (const auto kept = kept_.find(*program.app); kept != kept_.end() && listed(kept->second)) {
      program.applicationIdentity = kept->second;
      identified.insert(*kept);
      continue;
    }
    if (!running) running = workspace.runningApplications();
    const std::filesystem::path executable = executableOf_(*program.app);
    if (executable.empty()) continue;
    for (const auto& application : *running) {
      if (application.bundle.native() != *program.app) continue;
      const auto found = std::find_if(identities.begin(), identities.end(), [&](const ProcessIdentity& identity) {
        return identity.pid == application.processIdentifier && identity.executable == executable.native();
      });
      if (found == identities.end()) continue;
      program.applicationIdentity = *found;
      identified.emplace(*program.app, *found);
      break;
    }
  }
  kept_ = std::move(identified);
}

}  // namespace ostrel

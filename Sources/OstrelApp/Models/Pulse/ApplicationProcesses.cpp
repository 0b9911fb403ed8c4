/*
 * Picks, for each application in a reading, the one process that stands for it, by matching the
 * reading's identities against the running applications and the executable the folder starts. The
 * result is written into the reading's programs and into kept_, which the next call consults
 * first, so an application already settled costs neither a listing nor a read of its arguments.
 */
#include "OstrelApp/Models/Pulse/ApplicationProcesses.h"

#include "Platform/Text/Utf8.h"

#include <algorithm>
#include <optional>

namespace ostrel {

void ApplicationProcesses::identify(std::vector<MachinePulse::Hog>& programs, Workspace& workspace) {
  std::optional<std::vector<Workspace::Application>> running;
  std::map<std::string, Main> identified;
  for (auto& program : programs) {
    if (!program.app) continue;
    program.applicationIdentity.reset();
    program.applicationArguments.reset();
    program.applicationFolder.reset();
    if (!program.processIdentities) continue;
    const auto& identities = *program.processIdentities;
    const auto listed = [&](const ProcessIdentity& identity) {
      return std::find(identities.begin(), identities.end(), identity) != identities.end();
    };
    // The whole identity must be listed again, not just the pid, so a restarted application falls
    // through to the search below.
    if (const auto kept = kept_.find(*program.app); kept != kept_.end() && listed(kept->second.identity)) {
      program.applicationIdentity = kept->second.identity;
      program.applicationArguments = kept->second.arguments;
      program.applicationFolder = kept->second.folder;
      identified.insert(*kept);
      continue;
    }
    if (!running) running = workspace.runningApplications();
    for (const auto& application : *running) {
      // The reading's texts are repaired as UTF-8; the listing names the folder by its bytes.
      if (Utf8::repaired(application.bundle.native()) != *program.app) continue;
      const std::filesystem::path executable = executableOf_(application.bundle);
      if (executable.empty()) continue;
      const std::string shown = Utf8::repaired(executable.native());
      const auto found = std::find_if(identities.begin(), identities.end(), [&](const ProcessIdentity& identity) {
        return identity.pid == application.processIdentifier && identity.executable == shown;
      });
      if (found == identities.end()) continue;
      // Read now, for the process just identified: a later restart never reads them from
      // whatever holds this pid by then.
      std::optional<std::vector<std::string>> arguments = argumentsOf_(*found);
      // The first entry is the program itself: {"app", "-x"} keeps {"-x"}, while {"app"} keeps an
      // empty list, which is distinct from none, when nothing could be read.
      if (arguments && !arguments->empty()) {
        arguments->erase(arguments->begin());
      } else {
        arguments.reset();
      }
      program.applicationIdentity = *found;
      program.applicationArguments = arguments;
      program.applicationFolder = application.bundle.native();
      identified.emplace(*program.app, Main{*found, std::move(arguments), application.bundle.native()});
      break;
    }
  }
  // Replacing the whole map drops applications that this reading lacks or left unmatched, so the
  // map cannot grow with ended ones.
  kept_ = std::move(identified);
}

}  // namespace ostrel

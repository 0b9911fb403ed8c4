/*
 * Fills one RemovalHooks value with lambdas that forward to the scanners' own checks, then
 * registers the predicates that recognise the commands and after-clean lines the scanners build.
 * The hooks are handed over in a single call, so a new one has to be set before it.
 */
#include "CleanKit/Scanners/ScannerHooks.h"

#include "CleanKit/Model/CommandForms.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/ProjectSignals.h"
#include "CleanKit/Scanners/Projects.h"
#include "CleanKit/Scanners/Simulators.h"
#include "CleanKit/Scanners/ToolCleanup.h"
#include "Platform/SystemPaths.h"

namespace ostrel::ScannerHooks {

void install() {
  RemovalHooks hooks;
  hooks.ruleApps = [](const std::string& itemID) {
    // An item that comes from no rule has no entry here, and then the list of programs is empty.
    const PathRule* rule = Rules::rule(itemID);
    return rule != nullptr ? rule->apps : std::vector<std::string>{};
  };
  hooks.oldVersionRefusal = [](const std::string& path, const std::string& appsRoot) {
    return ToolCleanup::oldVersionRefusal(path, appsRoot);
  };
  hooks.protectedArtifacts = [](const std::string& root, const std::vector<std::string>& paths) {
    // No scan context is passed, so git is the default program and an unreadable repository is
    // reported to no one.
    return Projects::protectedArtifacts(root, paths);
  };
  hooks.isRepoRoot = [](const std::string& folder, const std::string& path) {
    return ProjectSignals::isRepoRoot(folder, path);
  };
  hooks.simulatorRefusal = [](const std::vector<std::vector<std::string>>& commands,
                              bool requireUnavailable) {
    return Simulators::currentRemovalRefusal(commands, requireUnavailable);
  };
  hooks.toolRefusal = [](const std::vector<std::string>& command, const std::string& home) {
    return ToolCleanup::commandRefusal(command, home);
  };
  hooks.worktreeRemoval = [](const CleanItem& item, const std::string& path, const std::string& home) {
    return Projects::worktreeRemovalNow(item, path, home);
  };
  RemovalHooks::install(hooks);

  CommandForms::allowCommands("simulators", Simulators::isCommand);
  CommandForms::allowCommands("package managers", [](const std::vector<std::string>& words) {
    // The home folder is looked up at each check, not once when the hooks are installed.
    return ToolCleanup::isCommand(words, SystemPaths::home().string());
  });
  CommandForms::allowAfterClean("worktree remove", Projects::isWorktreeRemoval);
}

}  // namespace ostrel::ScannerHooks

/*
 * Keeps one process-wide set of callbacks through which removal asks the scanners what it cannot
 * decide itself, guarded by a single mutex. The set starts out as the defaults, `install` lays the
 * callbacks that are set in another one over it, and `reset` puts the defaults back. `current`
 * hands out a copy, so a caller runs the callbacks without holding the lock and keeps the same
 * answers even if an install happens meanwhile.
 */
#include "CleanKit/Removal/RemovalHooks.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "OstrelL10n/L10n.h"

#include <mutex>

namespace ostrel {
namespace {

std::mutex hooksMutex;

// Call this only with `hooksMutex` held, as it returns a reference to the shared object itself.
RemovalHooks& installed() {
  static RemovalHooks hooks = RemovalHooks::defaults();
  return hooks;
}

}  // namespace

RemovalHooks RemovalHooks::defaults() {
  RemovalHooks hooks;
  hooks.ruleApps = [](const std::string&) { return std::vector<std::string>{}; };
  hooks.oldVersionRefusal = [](const std::string&, const std::string&) -> std::optional<std::string> {
    return tr("not an old browser version");
  };
  hooks.protectedArtifacts = [](const std::string&, const std::vector<std::string>& paths) {
    return std::set<std::string>(paths.begin(), paths.end());
  };
  // Asked by a clean, whose FS::KeepOff keeps it off the shares.
  hooks.isRepoRoot = [](const std::string& folder, const std::string&) { return FS::exists(folder + "/.git"); };
  hooks.simulatorRefusal = [](const std::vector<std::vector<std::string>>& commands,
                              bool) -> std::optional<std::string> {
    for (const auto& command : commands) {
      // The length is tested first so that a one-word command is not read past its end. One match
      // refuses the whole list.
      if (command.size() >= 2 && command[0] == "xcrun" && command[1] == "simctl") {
        return tr("could not verify current simulator state");
      }
    }
    return std::nullopt;
  };
  hooks.toolRefusal = [](const std::vector<std::string>& command,
                         const std::string&) -> std::optional<std::string> {
    const bool emptiesAFolder = command.size() == 3 && ((command[1] == "clean" && command[2] == "-modcache") ||
                                                        (command[1] == "store" && command[2] == "prune"));
    const auto name = [](const std::string& program) {
      const size_t slash = program.rfind('/');
      return slash == std::string::npos ? program : program.substr(slash + 1);
    };
    // "brew cleanup" removes from folders that may hold a mount, which only the scanners check.
    const bool brewCleanup = command.size() >= 3 && command[command.size() - 2] == "cleanup" &&
                             name(command[command.size() - 3]) == "brew";
    // The brew test counts from the end, so words may stand before the program: in {"env", "brew",
    // "cleanup", "-s"} index 2 is "cleanup" and index 1 is "brew".
    if (!emptiesAFolder && !brewCleanup) return std::nullopt;
    return tr("could not verify where %1$@ keeps its files",
              name(brewCleanup ? command[command.size() - 3] : command[0]));
  };
  hooks.worktreeRemoval = [](const CleanItem&, const std::string&, const std::string&) {
    return WorktreeRemoval{.refusal = tr("git could not check this worktree again"), .afterwards = {}};
  };
  hooks.invalidateSpaceOverview = [](const std::string& home, Date now) {
    SpaceOverview::invalidate(home, now);
  };
  return hooks;
}

RemovalHooks RemovalHooks::current() {
  std::lock_guard lock(hooksMutex);
  return installed();
}

void RemovalHooks::install(const RemovalHooks& hooks) {
  std::lock_guard lock(hooksMutex);
  RemovalHooks& target = installed();
  if (hooks.ruleApps) target.ruleApps = hooks.ruleApps;
  if (hooks.oldVersionRefusal) target.oldVersionRefusal = hooks.oldVersionRefusal;
  if (hooks.protectedArtifacts) target.protectedArtifacts = hooks.protectedArtifacts;
  if (hooks.isRepoRoot) target.isRepoRoot = hooks.isRepoRoot;
  if (hooks.simulatorRefusal) target.simulatorRefusal = hooks.simulatorRefusal;
  if (hooks.toolRefusal) target.toolRefusal = hooks.toolRefusal;
  if (hooks.worktreeRemoval) target.worktreeRemoval = hooks.worktreeRemoval;
  if (hooks.invalidateSpaceOverview) target.invalidateSpaceOverview = hooks.invalidateSpaceOverview;
}

void RemovalHooks::reset() {
  std::lock_guard lock(hooksMutex);
  // `defaults` does not take the mutex, which is not recursive, so calling it under the lock
  // cannot deadlock.
  installed() = defaults();
}

}  // namespace ostrel

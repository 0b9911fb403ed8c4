#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Model/CleanItem.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// What removal asks of the disk scanners (their rule table and item-specific checks) and of the
// space overview (its cache invalidation). The scanners install their answers at start-up; until
// then the defaults refuse whatever they cannot verify:
//   ruleApps               no rule: no apps to wait for
//   oldVersionRefusal      every path: "not an old browser version"
//   protectedArtifacts     every path (git status unverified)
//   isRepoRoot             the folder holds a .git entry
//   simulatorRefusal       "xcrun simctl" commands: "could not verify current simulator state"
//   toolRefusal            "<tool> clean -modcache", "<tool> store prune" and "... <tool> cleanup
//                          <option>": "could not verify where <tool> keeps its files"
//   invalidateSpaceOverview  SpaceOverview::invalidate (marks the cached overview stale)
//   worktreeRemoval        every worktree: "git could not check this worktree again"
struct RemovalHooks {
  // What removing an agent's worktree folder may do, decided just before it is removed.
  struct WorktreeRemoval {
    std::optional<std::string> refusal;  // why the folder must not be removed now
    // Run once the folder is gone, when its repository's entry for it goes too: removes that
    // entry alone, and says why it could not.
    std::function<std::optional<std::string>()> afterwards;
  };

  // The `apps` of the rule that produced items with this id: programs that must not run while
  // the item is removed.
  std::function<std::vector<std::string>(const std::string& itemID)> ruleApps;
  // Nothing only when `path` is one of the old browser version folders below `appsRoot`.
  std::function<std::optional<std::string>(const std::string& path, const std::string& appsRoot)>
      oldVersionRefusal;
  // Those of the relative `paths` below project `root` that git tracks or whose status could not
  // be verified.
  std::function<std::set<std::string>(const std::string& root, const std::vector<std::string>& paths)>
      protectedArtifacts;
  // Whether `folder` is the root of the repository that holds `path`.
  std::function<bool(const std::string& folder, const std::string& path)> isRepoRoot;
  // Why these simulator commands must not run now, or nothing (also for other commands).
  std::function<std::optional<std::string>(const std::vector<std::vector<std::string>>& commands,
                                           bool requireUnavailable)>
      simulatorRefusal;
  // Why a tool's clean-up command must not run for `home` now (the folder it would empty is no
  // longer one that removal may take for that home, or a file system is mounted in it), or
  // nothing (also for other commands).
  std::function<std::optional<std::string>(const std::vector<std::string>& command, const std::string& home)>
      toolRefusal;
  // For an item of an agent's worktree, asked just before its folder `path` is removed: git's
  // answer about it taken again, and what happens to the repository's entry for it.
  std::function<WorktreeRemoval(const CleanItem& item, const std::string& path, const std::string& home)>
      worktreeRemoval;
  // Marks the space overview of `home` as stale after a removal. Never fails.
  std::function<void(const std::string& home, Date now)> invalidateSpaceOverview;

  // The hooks in force (the defaults with whatever was installed over them).
  static RemovalHooks current();
  // Replaces the hooks that are set in `hooks`; unset ones keep their current answer.
  static void install(const RemovalHooks& hooks);
  // Back to the defaults (tests).
  static void reset();
  static RemovalHooks defaults();
};

}  // namespace ostrel

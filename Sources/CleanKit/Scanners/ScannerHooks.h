#pragma once

namespace ostrel {

// Joins the scanners to the rest of the cleaning library: the removal step's item-specific
// refusals (a rule's programs, old browser versions, git-tracked project output, repository
// roots, simulator commands) and the command shapes a cached scan report may carry (the
// simulator and package-manager commands and the worktree prune line the scanners build).
// Idempotent; the disk scanner calls it when it is created, and a program that removes items
// from a cached report calls it at start-up.
namespace ScannerHooks {

void install();

}  // namespace ScannerHooks
}  // namespace ostrel

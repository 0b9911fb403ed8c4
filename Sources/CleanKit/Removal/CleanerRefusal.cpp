/*
 * Finds the reason why an item or one of its paths must stay, as translated text, or nothing when
 * the check passes. The path checks look at shares, mounts, the Trash and the folders a rule
 * starts from, while `refusal` judges the item as a whole against the process table.
 * `mountRefusal`, `trashRefusal` and `refusal` ask through the caller's gate, or make one for the
 * user's home when none is given.
 */
#include "CleanKit/Removal/Cleaner.h"

#include "AgentCore/Files/PathForm.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Rules/Rules.h"

#include "CleanKit/Removal/RemovalHooks.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/SystemPaths.h"
#include "Platform/Trash.h"

#include <algorithm>
#include <optional>

namespace ostrel::Cleaner {
namespace {

// Process names that count as a build at work in a project. They are compared whole, so "python3"
// needs its own entry beside "python".
const std::vector<std::string>& buildTools() {
  static const std::vector<std::string> names = {
      "swift", "swift-build", "swift-frontend", "cargo",  "rustc",  "xcodebuild", "clang",  "clang++",
      "cmake", "ninja",       "make",           "gradle", "mvn",    "flutter",    "dart",   "npm",
      "pnpm",  "yarn",        "node",           "java",   "python", "python3",    "dotnet", "zig",
      "go"};
  return names;
}

// Compares text only, so both sides must be in the same form. The added slash keeps siblings
// apart: "/a/b/c" is within "/a/b", "/a/bc" is not.
bool within(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

}  // namespace

std::optional<std::string> shareRefusal(const std::string& path, const UserFiles& files) {
  if (files.away(path, false) != nullptr) return tr("on a network share that is not answered");
  return std::nullopt;
}

std::optional<std::string> mountRefusal(const std::string& path, const UserFiles* given) {
  std::optional<UserFiles> own;
  const UserFiles& files = gate(given, own, SystemPaths::home().string());
  // A path that is not full, or that the gate gives no status for, passes without a look at the
  // mounts. Nothing from here therefore does not mean that the path may be removed.
  if (!PathForm::isFull(path) || !files.status(path, false)) return std::nullopt;
  const std::string parent = PathText::parent(path);
  // Comparing the path with the folder above it finds a mount at the path itself; `within` finds
  // those inside. An empty parent stands for the root.
  if (MountPoints::crossed(parent.empty() ? "/" : parent, path) || !MountPoints::within(path).empty())
    return tr("a file system is mounted there or inside it");
  return std::nullopt;
}

std::optional<std::string> trashRefusal(const std::string& path, const UserFiles* given) {
  std::optional<UserFiles> own;
  const UserFiles& files = gate(given, own, SystemPaths::home().string());
  // The home Trash's folders are made and written on a move: none of that on a share.
  if (!files.mayAsk((SystemPaths::home() / ".local/share/Trash/files").string()))
    return tr("the Trash is on a network share that is not answered");
  if (Trash::current().accepts(path, files)) return std::nullopt;
  return tr("the Trash does not take files from this file system");
}

std::vector<std::string> ruleStarts(const std::string& itemID, const std::string& home) {
  const PathRule* rule = Rules::rule(itemID);
  if (rule == nullptr) return {};
  std::vector<std::string> patterns = rule->paths;
  if (rule->files) patterns.insert(patterns.end(), rule->files->folders.begin(), rule->files->folders.end());
  std::vector<std::string> starts;
  for (const std::string& pattern : patterns) {
    std::string start = Rules::patternStart(FS::expand(pattern, home));
    if (std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(std::move(start));
  }
  return starts;
}

std::optional<std::string> crossingRefusal(const CleanItem& item, const std::string& path, const Guard& guard) {
  // The innermost folder the item's rule starts from that holds the path; without a rule, the
  // folder above the path, which mountRefusal covers.
  std::string start;
  for (const std::string& folder : ruleStarts(item.id, guard.home)) {
    // The longest start wins: for "/h/c/a/b/d" with the starts "/h/c" and "/h/c/a" it is "/h/c/a",
    // so a mount at "/h/c/a" itself is not held against the path. A path equal to a start is not
    // held by that start.
    if (path.size() > folder.size() && within(path, folder) && folder.size() > start.size()) start = folder;
  }
  if (start.empty() || start == PathText::parent(path)) return std::nullopt;
  const MountsBelow& mounts = guard.mounts;
  // From the table alone where both lie below its folder: a mount point at the path or above it,
  // strictly below the start.
  const bool crossed = mounts.relativeOf(start) && mounts.relativeOf(path) ? mounts.between(start, path)
                                                                            : MountPoints::crossed(start, path);
  if (crossed) return tr("it lies on another file system than the folder it was found in");
  return std::nullopt;
}

std::vector<std::string> deletionLocations(const CleanItem& item, const UserFiles& files) {
  std::vector<std::string> locations;
  locations.reserve(item.paths.size());
  for (const std::string& path : item.paths)
    locations.push_back(shareRefusal(path, files) ? path : Guard::deletionLocation(path));
  return locations;
}

std::optional<std::string> refusal(const CleanItem& item, RemovalMode mode, const ProcessTable& processes,
                                   const UserFiles* given) {
  std::optional<UserFiles> own;
  const UserFiles& files = gate(given, own, SystemPaths::home().string());
  // Hands the gate on, so that the locations and the project check share one.
  return refusal(item, mode, processes, deletionLocations(item, files), &files);
}

std::optional<std::string> refusal(const CleanItem& item, RemovalMode mode, const ProcessTable& processes,
                                   const std::vector<std::string>& locations, const UserFiles* given) {
  const RemovalHooks hooks = RemovalHooks::current();
  const std::vector<std::string> apps = hooks.ruleApps(item.id);

  // A block stored by the scan stands, unless it names a condition that is checked afresh below.
  if (item.blocked) {
    // Stored reasons are told apart by their text, so these must be built exactly as the checks
    // below build theirs. A stored "quit X first" for an app X of the rule is set aside, and the
    // process table then decides whether X still runs. The three project reasons are set aside for
    // projects only; in other categories a stored one stands.
    std::vector<std::string> transient;
    for (const std::string& app : apps) transient.push_back(tr("quit %1$@ first", app));
    if (item.category == CleanCategory::projects) {
      transient.push_back(tr("an agent is running in it"));
      transient.push_back(tr("a build tool is running in this project"));
      transient.push_back(tr("a running executable uses this location"));
    }
    if (std::find(transient.begin(), transient.end(), *item.blocked) == transient.end()) return item.blocked;
  }

  if (mode == RemovalMode::trash && item.commands && !item.commands->empty()) {
    return tr("Tool-managed removal is permanent and cannot use the Trash");
  }

  if (!apps.empty()) {
    if (const auto running = processes.running(apps)) return tr("quit %1$@ first", *running);
  }

  constexpr std::string_view oldVersion = "browser-old-version/";
  if (item.id.starts_with(oldVersion)) {
    // What follows the prefix is the name looked up: "browser-old-version/Foo" asks whether "Foo"
    // is running.
    if (const auto running = processes.running({item.id.substr(oldVersion.size())})) {
      return tr("quit %1$@ first", *running);
    }
  }

  if (item.category == CleanCategory::projects && item.group) {
    std::optional<UserFiles> own;
    const UserFiles& files = gate(given, own, SystemPaths::home().string());
    // Resolved by the links' text: a project or a working folder on a share is never asked.
    const auto real = [&](const std::string& folder) {
      // A folder the gate cannot resolve is compared as it was written.
      return files.resolved(PathForm::standardized(folder)).value_or(folder);
    };
    const std::string group = real(*item.group);
    // A working folder counts when it is the project or lies inside it, or when it lies above the
    // project and is its repository root. For the project "/h/r/pkg", "/h/r/pkg/src" counts,
    // "/h/r" counts only if `isRepoRoot` agrees, and "/h/other" does not. The text test and the
    // gate come first, so the hook is not called for unrelated folders or for a ".git" the gate
    // keeps away.
    const auto inProject = [&](const std::string& folder) {
      const std::string resolved = real(folder);
      if (within(resolved, group)) return true;
      return group.starts_with(resolved + "/") && files.mayAsk(resolved + "/.git", false) &&
             hooks.isRepoRoot(resolved, group);
    };
    for (const std::string& folder : processes.agentDirectories()) {
      if (inProject(folder)) return tr("an agent is running in it");
    }
    const auto& tools = buildTools();
    for (const AgentProcess& process : processes.entries) {
      // A process without a known working folder cannot be placed in a project and is passed over.
      if (!process.cwd || std::find(tools.begin(), tools.end(), process.name) == tools.end()) continue;
      if (inProject(*process.cwd)) return tr("a build tool is running in this project");
    }
  }

  // Applies to items of every category. The executable is compared with `locations`, not with the
  // item's paths as written, so a caller must pass locations that belong to this item.
  for (const AgentProcess& process : processes.entries) {
    if (!process.executable) continue;
    for (const std::string& location : locations) {
      if (within(*process.executable, location)) return tr("a running executable uses this location");
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::Cleaner

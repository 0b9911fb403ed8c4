#include "CleanKit/Removal/Cleaner.h"

#include "AgentCore/Files/PathForm.h"
#include "CleanKit/FileSystem/PathText.h"

#include "CleanKit/Removal/RemovalHooks.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/MountPoints.h"

#include <sys/stat.h>

#include <algorithm>

namespace ostrel::Cleaner {
namespace {

const std::vector<std::string>& buildTools() {
  static const std::vector<std::string> names = {
      "swift", "swift-build", "swift-frontend", "cargo",  "rustc",  "xcodebuild", "clang",  "clang++",
      "cmake", "ninja",       "make",           "gradle", "mvn",    "flutter",    "dart",   "npm",
      "pnpm",  "yarn",        "node",           "java",   "python", "python3",    "dotnet", "zig",
      "go"};
  return names;
}

bool within(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

}  // namespace

std::optional<std::string> mountRefusal(const std::string& path) {
  struct stat status {};
  if (!PathForm::isFull(path) || ::lstat(path.c_str(), &status) != 0) return std::nullopt;
  const std::string parent = PathText::parent(path);
  if (MountPoints::crossed(parent.empty() ? "/" : parent, path) || !MountPoints::within(path).empty())
    return tr("a file system is mounted there or inside it");
  return std::nullopt;
}

std::optional<std::string> refusal(const CleanItem& item, RemovalMode mode, const ProcessTable& processes) {
  std::vector<std::string> locations;
  locations.reserve(item.paths.size());
  for (const std::string& path : item.paths) locations.push_back(Guard::deletionLocation(path));
  return refusal(item, mode, processes, locations);
}

std::optional<std::string> refusal(const CleanItem& item, RemovalMode mode, const ProcessTable& processes,
                                   const std::vector<std::string>& locations) {
  const RemovalHooks hooks = RemovalHooks::current();
  const std::vector<std::string> apps = hooks.ruleApps(item.id);

  // A block stored by the scan stands, unless it names a condition that is checked afresh below.
  if (item.blocked) {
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
    if (const auto running = processes.running({item.id.substr(oldVersion.size())})) {
      return tr("quit %1$@ first", *running);
    }
  }

  if (item.category == CleanCategory::projects && item.group) {
    const std::string group = PathForm::canonical(*item.group);
    const auto inProject = [&](const std::string& folder) {
      const std::string real = PathForm::canonical(folder);
      if (within(real, group)) return true;
      return group.starts_with(real + "/") && hooks.isRepoRoot(real, group);
    };
    for (const std::string& folder : processes.agentDirectories()) {
      if (inProject(folder)) return tr("an agent is running in it");
    }
    const auto& tools = buildTools();
    for (const AgentProcess& process : processes.entries) {
      if (!process.cwd || std::find(tools.begin(), tools.end(), process.name) == tools.end()) continue;
      if (inProject(*process.cwd)) return tr("a build tool is running in this project");
    }
  }

  for (const AgentProcess& process : processes.entries) {
    if (!process.executable) continue;
    for (const std::string& location : locations) {
      if (within(*process.executable, location)) return tr("a running executable uses this location");
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::Cleaner

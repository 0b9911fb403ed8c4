/*
 * Gathers two kinds of leftovers of desktop apps, each into a single item: Chromium caches inside
 * app data, and code-sign clones. The scan's process table decides what stays: a running app's
 * caches are passed over as a whole, while a running app's clones lose all but the newest. Both
 * functions add up sizes and paths as they walk, and a cancelled scan gives none instead of a
 * partial item. The finished item goes through UsersWork::reviewUsersFiles before it is returned.
 */
#include "CleanKit/Scanners/ToolCleanup.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Bundle/BundleInfo.h"
#include "Platform/SystemPaths.h"

#include <algorithm>

namespace ostrel::ToolCleanup {
namespace {

// The first five names in code-point order, joined, with "…" when more were left out.
std::string firstFive(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (size_t i = 0; i < names.size() && i < 5; ++i) text += (i > 0 ? ", " : "") + names[i];
  if (names.size() > 5) text += "…";
  return text;
}

std::set<std::string> ruleExactPaths(const std::string& home) {
  std::set<std::string> paths;
  for (const PathRule& rule : Rules::paths()) {
    if (rule.inCacheFolders) continue;  // places in the cache folders, none in an app's data
    for (const std::string& pattern : rule.paths) {
      // The set is compared with whole paths, and a pattern with "*" names no single path, so just
      // the plain ones are expanded into it.
      if (pattern.find('*') == std::string::npos) paths.insert(FS::expand(pattern, home));
    }
  }
  return paths;
}

// The bundle identifiers of the apps whose executables run from inside an app bundle.
std::set<std::string> runningBundles(const ProcessTable& processes) {
  std::set<std::string> identifiers;
  for (const AgentProcess& process : processes.entries) {
    if (!process.executable) continue;
    // The first match gives the outermost bundle:
    // "/Applications/A.app/Contents/Frameworks/B.app/Contents/MacOS/B" is cut to
    // "/Applications/A.app", so a running helper counts for the app that holds it.
    const size_t inside = process.executable->find(".app/Contents/");
    if (inside == std::string::npos) continue;
    if (auto identifier = BundleInfo::identifier(process.executable->substr(0, inside) + ".app")) {
      identifiers.insert(std::move(*identifier));
    }
  }
  return identifiers;
}

}  // namespace

const std::vector<std::string>& chromiumCacheNames() {
  static const std::vector<std::string> names = {"Cache",     "Code Cache",        "GPUCache",
                                                 "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache"};
  return names;
}

std::optional<CleanItem> electronCaches(const ScanContext& ctx,
                                        const std::optional<std::set<std::string>>& claimed) {
  // Electron keeps an app's data in "~/Library/Application Support/<App>" there, and in the
  // config folder ("~/.config/<App>") on Linux, where the app's program is usually named in
  // lower case ("slack" for "Slack"), so a process of that name in any case counts there too.
  const std::vector<std::string> bases = {
      ctx.options.home + "/Library/Application Support",
      SystemPaths::base(SystemPaths::Base::config, ctx.options.home).string()};
  // A given set replaces the rule table's paths altogether, even when it is empty.
  const std::set<std::string> taken = claimed ? *claimed : ruleExactPaths(ctx.options.home);
  const Date recent = ctx.now - std::chrono::seconds(3600);
  TreeSize total;
  std::vector<std::string> paths;
  std::vector<std::string> apps;
  for (size_t which = 0; which < bases.size(); ++which) {
    const bool linuxBase = which > 0;
    for (const std::string& app : FS::children(bases[which])) {
      // The totals so far cover part of the apps, so they are dropped.
      if (ScanCancellation::currentIsCancelled()) return std::nullopt;
      const std::string name = PathText::lastComponent(app);
      if (name.starts_with(".")) continue;
      // Both folders together mark the data of an embedded-Chromium app; a folder with just one of
      // them is left alone.
      if (!FS::isDirectory(app + "/Code Cache") || !FS::isDirectory(app + "/GPUCache")) continue;
      if (ctx.processes.running({name})) continue;
      if (linuxBase && std::any_of(ctx.processes.entries.begin(), ctx.processes.entries.end(),
                                   [&](const AgentProcess& process) {
                                     return asciiLowercase(process.name) == asciiLowercase(name);
                                   })) {
        continue;
      }
      bool counted = false;
      for (const std::string& cache : chromiumCacheNames()) {
        const std::string candidate = app + "/" + cache;
        // A cache that a rule already names is left to that rule, or its bytes would be offered
        // twice.
        if (!FS::isDirectory(candidate) || taken.contains(candidate)) continue;
        const TreeSize size = FS::size(candidate, true, nullptr);
        // A cache that could not be read in full is skipped. One without a newest date is taken as
        // used now, which is later than the limit of now minus 3600 seconds, so it is skipped too.
        if (size.bytes < 1 || size.denied || size.newest.value_or(ctx.now) >= recent) continue;
        paths.push_back(candidate);
        total = total + size;
        counted = true;
      }
      // The app is named once however many of its caches were taken, and not at all when none was.
      if (counted) apps.push_back(name);
    }
  }
  if (total.bytes < 1) return std::nullopt;
  CleanItem item;
  item.id = "electron-app-caches";
  item.category = CleanCategory::system;
  item.title = tr("Electron app caches");
  item.detail = firstFive(std::move(apps));
  item.safety = Safety::safe;
  item.bytes = total.bytes;
  item.files = total.files;
  item.lastUsed = total.newest;
  item.paths = std::move(paths);
  item.note =
      tr("browser caches inside desktop apps; running apps and caches used in the last hour are skipped");
  UsersWork::reviewUsersFiles(item);
  return item;
}

std::optional<CleanItem> codeSignClones(const ScanContext& ctx, const std::string& root) {
  const std::set<std::string> running = runningBundles(ctx.processes);
  constexpr std::string_view suffix = ".code_sign_clone";
  TreeSize total;
  std::int64_t shared = 0;
  std::vector<std::string> paths;
  std::vector<std::string> apps;
  for (const std::string& folder : FS::children(root)) {
    if (!folder.ends_with(suffix)) continue;
    const std::string name = PathText::lastComponent(folder);
    // "com.a.b.code_sign_clone" gives "com.a.b", the form in which runningBundles lists the
    // running apps.
    const std::string app = name.substr(0, name.size() - suffix.size());
    std::vector<std::pair<std::string, Date>> clones;
    for (const std::string& clone : FS::children(folder)) {
      // A clone without a readable date gets one far in the past, so it sorts behind the dated
      // ones and a dated clone is the one kept.
      clones.emplace_back(clone, FS::mtime(clone).value_or(dateFromSeconds(-6.3e10)));
    }
    std::stable_sort(clones.begin(), clones.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // The list is newest first, so this keeps the clone a running app may still need. With a
    // single clone the list is then empty and the app is not named in the item; an app that is not
    // running has all its clones offered.
    if (running.contains(app) && !clones.empty()) clones.erase(clones.begin());
    for (const auto& [clone, modified] : clones) {
      if (ScanCancellation::currentIsCancelled()) return std::nullopt;
      const TreeSize size = FS::size(clone, true, nullptr);
      paths.push_back(clone);
      total = total + size;
      // The difference between allocated and own bytes is what a clone shares with other files.
      // With 900 MB allocated and 20 MB of its own, 880 MB is added here; the note then adds both
      // sums and shows 900 MB, while the item's size stays at 20 MB.
      shared += size.allocated - size.bytes;
    }
    if (!clones.empty()) apps.push_back(app);
  }
  // The paths are tested, not the bytes, so clones that share all their space are still offered
  // although removing them frees nothing yet.
  if (paths.empty()) return std::nullopt;
  std::sort(apps.begin(), apps.end());
  std::string names;
  for (size_t i = 0; i < apps.size(); ++i) names += (i > 0 ? ", " : "") + apps[i];
  CleanItem item;
  item.id = "code-sign-clones";
  item.category = CleanCategory::system;
  item.title = tr("Leftover app code-sign clones");
  item.detail = trCount(static_cast<long long>(paths.size()), "%1$@ clone", "%1$@ clones") + " · " + names;
  item.safety = Safety::safe;
  item.bytes = total.bytes;
  item.files = total.files;
  item.lastUsed = total.newest;
  item.paths = std::move(paths);
  item.note =
      tr(otherDesktopOnly("copies macOS made to check a running app; they share space with the app now, "
                          "but each becomes a full copy (%1$@ in all) when the app updates"),
         ByteFormat::string(total.bytes + shared));
  UsersWork::reviewUsersFiles(item);
  return item;
}

}  // namespace ostrel::ToolCleanup

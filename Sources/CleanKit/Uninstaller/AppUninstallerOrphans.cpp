// Data of applications that are gone: grouped by the bundle identifier its name carries, offered
// only when nothing installed or running uses the identifier, nothing in it changed for 30 days,
// and the metadata search knows no application with it.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Shell/Shell.h"
#include "CleanKit/Uninstaller/CheckedTrash.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Bundle/BundleInfo.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Spotlight/MdfindTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace ostrel::AppUninstaller {

const std::array<std::string_view, 10> orphanRoots = {
    "Application Support", "Caches",      "Logs",         "Preferences",
    "Containers",          "WebKit",      "HTTPStorages", "Saved Application State",
    "Application Scripts", "LaunchAgents"};

namespace {

constexpr std::array<std::string_view, 3> nameSuffixes = {".plist", ".savedState", ".binarycookies"};

void addIdentifierOf(const std::string& bundle, std::set<std::string>& known) {
  if (const auto app = read(bundle); app && app->bundleID) known.insert(asciiLowercase(*app->bundleID));
}

// Whether the identifier, or a close relative of it ("<id>.<more>", "<id>-<more>" either way),
// is in use.
bool inUse(const std::string& id, const std::set<std::string>& known) {
  const std::string lower = asciiLowercase(id);
  return std::any_of(known.begin(), known.end(),
                     [&](const std::string& k) { return inFamily(k, lower) || inFamily(lower, k); });
}

// The last change of the entry itself (the rule every walk uses for its dates); none when it
// cannot be examined.
std::optional<Date> ownChange(const UserFiles& files, const std::string& path) {
  const auto status = files.status(path, false);
  if (!status) return std::nullopt;
  return IsoDate::fromSeconds(FS::newestSeconds(status->st_mtim.tv_sec, status->st_ctim.tv_sec));
}

std::optional<Date> later(std::optional<Date> a, std::optional<Date> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::set<std::string> knownBundleIDs(const std::vector<InstalledApp>& installed,
                                     const ProcessTable& processes) {
  std::set<std::string> known;
  for (const InstalledApp& app : installed) {
    if (app.bundleID) known.insert(asciiLowercase(*app.bundleID));
  }
  for (const InstalledApp& app : installed) {
    for (const std::string_view folder : BundleInfo::embeddedFolders) {
      const std::string base = app.path + "/" + std::string(folder);
      const auto entries = FS::entries(base);
      if (!entries) continue;
      for (const FS::DirectoryEntry& entry : *entries) addIdentifierOf(base + "/" + entry.name, known);
    }
  }
  for (const AgentProcess& process : processes.entries) {
    if (!process.executable) continue;
    const size_t bundle = process.executable->rfind(".app/");
    if (bundle != std::string::npos) addIdentifierOf(process.executable->substr(0, bundle) + ".app", known);
  }
  // Linux's applications: what their entries and programs are named, and the Flatpak
  // applications that run (from an installation this listing does not know, too).
  for (const InstalledApp& app : installed) {
    for (const std::string& alias : app.aliases) {
      if (isBundleID(alias)) known.insert(asciiLowercase(alias));
    }
  }
  for (const std::string& id : Flatpak::running()) known.insert(asciiLowercase(id));
  return known;
}

std::optional<std::string> orphanID(std::string_view name, std::string_view root) {
  std::string_view id = name;
  for (const std::string_view suffix : nameSuffixes) {
    if (id.ends_with(suffix)) id.remove_suffix(suffix.size());
  }
  if (id.starts_with(".") || !isBundleID(id) || isProtected(id)) return std::nullopt;
  if ((root == "Preferences" || root == "LaunchAgents") && !name.ends_with(".plist")) return std::nullopt;
  return std::string(id);
}

SpotlightAnswer spotlightLookup(const std::string& bundleID) {
  if (!isBundleID(bundleID)) return SpotlightAnswer::answered(true);
  // The identifier is a checked bundle identifier (letters, digits, "-", "_", "."), so it cannot
  // leave its quotes; the query is one argument, never a shell line.
  const auto [status, output] =
      Shell::exec({mdfindTool().string(), "kMDItemCFBundleIdentifier == '" + bundleID + "'"}, 5, nullptr);
  if (status == 0) return SpotlightAnswer::answered(!output.empty());
  const std::string why = output.empty() ? "exit " + std::to_string(status) : firstLine(output);
  return SpotlightAnswer::unanswered(tr("Spotlight could not be asked: %1$@", why));
}

bool spotlightFinds(const std::string& bundleID) {
  return spotlightLookup(bundleID).known;
}

OrphanSearch orphans(const std::string& home, const std::set<std::string>& known, Date now,
                     const SpotlightTest& spotlight, std::int64_t minimumBytes,
                     std::shared_ptr<ScanCancellation> cancellation) {
  // Nothing on a share is looked into: its server may never answer, and what cannot be read
  // proves nothing.
  const UserFiles files = UserFiles::ofRun(home);
  const FS::KeepOff keepOff(&files);
  // Ordered by identifier, compared exactly: the same identifier in two letter cases makes two
  // groups.
  std::map<std::string, std::vector<std::string>> gathered;
  for (const std::string_view root : orphanRoots) {
    const std::string folder = home + "/Library/" + std::string(root);
    const auto entries = FS::entries(folder);
    if (!entries) continue;
    for (const FS::DirectoryEntry& entry : *entries) {
      if (const auto id = orphanID(entry.name, root)) gathered[*id].push_back(folder + "/" + entry.name);
    }
  }
  const LinuxOrphanPlaces linuxPlaces = linuxOrphanPlaces(home);
  for (const auto& [id, paths] : linuxPlaces.groups) {
    std::vector<std::string>& group = gathered[id];
    group.insert(group.end(), paths.begin(), paths.end());
  }

  const auto cancelled = [&] { return cancellation && cancellation->isCancelled(); };
  OrphanSearch search;
  for (const auto& [id, paths] : gathered) {
    if (cancelled()) break;
    if (inUse(id, known)) continue;
    OrphanData group{id, {}};
    for (const std::string& path : paths) {
      const TreeSize size = FS::size(path, true, cancellation);
      group.items.push_back(AppLeftover{path, size.bytes, later(size.newest, ownChange(files, path))});
    }
    // A walk cut short carries partial sizes and may lack the newest date, which would let recent
    // data through the age test: such a group is not offered.
    if (cancelled()) break;
    // A menu entry whose program is gone is worth removing whatever its size.
    const bool dangling = linuxPlaces.dangling.contains(id);
    if (group.bytes() < minimumBytes && !dangling) continue;
    if (const auto newest = group.lastUsed();
        newest && secondsSince1970(now) - secondsSince1970(*newest) < orphanAge)
      continue;
    // A group named after an entry ID that is no bundle identifier is no application the
    // metadata search could know: its entry's program is gone.
    const SpotlightAnswer answer = isBundleID(id) ? spotlight(id) : SpotlightAnswer::answered(false);
    if (answer.failure) {
      search.unchecked.push_back(id);
      if (!search.spotlightFailure) search.spotlightFailure = answer.failure;
    }
    if (answer.known) continue;
    search.groups.push_back(std::move(group));
  }
  std::stable_sort(search.groups.begin(), search.groups.end(),
                   [](const OrphanData& a, const OrphanData& b) { return a.bytes() > b.bytes(); });
  return search;
}

std::vector<CleanResult> removeOrphans(const std::vector<OrphanData>& chosen, const std::string& home,
                                       const std::optional<std::vector<InstalledApp>>& installed,
                                       const ProcessProvider& processes, const SpotlightTest& spotlight) {
  const std::vector<InstalledApp> apps = installed ? *installed : AppUninstaller::installed(home);
  const ProcessProvider listing = processes ? processes : ProcessProvider(currentProcesses);
  const std::set<std::string> known = knownBundleIDs(apps, listing());
  std::set<std::string> chosenIDs;
  for (const OrphanData& group : chosen) chosenIDs.insert(group.bundleID);
  // Only the chosen identifiers are worth asking about; every other group is left out at once.
  const SpotlightTest onlyChosen = [&](const std::string& id) {
    return chosenIDs.contains(id) ? spotlight(id) : SpotlightAnswer::answered(true);
  };
  const OrphanSearch fresh = orphans(home, known, std::chrono::system_clock::now(), onlyChosen, 0, nullptr);

  std::vector<CleanResult> results;
  for (const OrphanData& group : chosen) {
    CleanResult result("leftovers:" + group.bundleID, true);
    const auto now = std::find_if(fresh.groups.begin(), fresh.groups.end(),
                                  [&](const OrphanData& found) { return found.bundleID == group.bundleID; });
    if (now == fresh.groups.end()) {
      const bool unchecked =
          std::find(fresh.unchecked.begin(), fresh.unchecked.end(), group.bundleID) != fresh.unchecked.end();
      result.failed[group.bundleID] =
          unchecked && fresh.spotlightFailure
              ? *fresh.spotlightFailure
              : tr("no longer looks left behind: an app uses it again, or it changed");
    } else {
      std::vector<std::string> paths;
      std::map<std::string, std::int64_t> sizes;
      for (const AppLeftover& item : group.items) {
        const auto same = std::find_if(now->items.begin(), now->items.end(),
                                       [&](const AppLeftover& fresher) { return fresher.path == item.path; });
        if (same == now->items.end()) continue;
        paths.push_back(item.path);
        sizes[item.path] = same->bytes;
      }
      CheckedTrash::move(paths, sizes, Guard(home), {group.bundleID}, listing(), result);
    }
    finish(result, group.bundleID, home);
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace ostrel::AppUninstaller

// Uninstall plans and their removal: every path checked again right before it moves to the Trash.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Model/Saturating.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Uninstaller/CheckedTrash.h"
#include "CleanKit/Uninstaller/UninstallRefusal.h"
#include "CleanKit/Shell/Shell.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Applications/Flatpak.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/AdministratorPrompt.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

namespace ostrel::AppUninstaller {

ProcessTable currentProcesses() {
  return ProcessTable::current(ProcessTable::Options{::getuid(), false});
}

namespace {

// The parts of `folder` that hold none of `kept` (paths inside it), into `parts`: each entry of
// the folder whole, in name order, except a kept one and those that lead to one, which are taken
// part by part the same way.
void partsAround(const std::string& folder, const std::vector<std::string>& kept, std::vector<std::string>& parts) {
  std::vector<std::string> names = FS::entryNames(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
    const bool leads = std::any_of(kept.begin(), kept.end(),
                                   [&](const std::string& one) { return one.starts_with(path + "/"); });
    if (leads) {
      partsAround(path, kept, parts);
    } else {
      parts.push_back(path);
    }
  }
}

// `refusal`, with the Linux application's listing taken from `listing` when that holds it.
std::optional<std::string> refusalFrom(const UninstallPlan& plan, const std::string& home,
                                       const ProcessTable& processes, const std::vector<InstalledApp>* listing);

}  // namespace

UninstallPlan plan(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                   const std::string& home, const std::optional<ProcessTable>& processes,
                   bool includePersonal, const std::set<std::string>& ticked) {
  // A planned path on a share (a link into it, ~/nas) is not looked into: its server may never answer.
  const UserFiles gate = UserFiles::ofRun(home);
  const FS::KeepOff keepOff(&gate);
  UninstallPlan result;
  result.app = app;
  InstalledApp& planned = result.app;
  // Measured first: the app's own folder among its leftovers counts the app's size.
  if (planned.bytes == 0) planned.bytes = appSize(app);
  if (planned.leftovers.empty()) planned.leftovers = leftovers(planned, installed, home);
  if (!planned.protection) planned.protection = protection(app);

  // Personal data, and what is only named, stay unless asked for; personal data only named stays
  // whatever is asked.
  std::vector<AppLeftover> kept;
  for (const AppLeftover& leftover : planned.leftovers) {
    const bool stays = !leftover.proven() && !(includePersonal && leftover.personal() && !leftover.namedBecause());
    if (stays && !ticked.contains(leftover.path)) kept.push_back(leftover);
  }
  // The app's own folder, when no record of its install proves it, stays unless ticked; what of
  // it the record does not list keeps the folder around it: the plan takes the listed parts
  // around what stays instead.
  const auto insideApp = [&](const std::string& path) { return path.starts_with(planned.path + "/"); };
  const bool folderStays = std::any_of(kept.begin(), kept.end(),
                                       [&](const AppLeftover& leftover) { return leftover.path == planned.path; });
  std::vector<std::string> keptInside;
  std::int64_t keptInsideBytes = 0;
  for (const AppLeftover& leftover : kept) {
    if (!insideApp(leftover.path)) continue;
    keptInside.push_back(leftover.path);
    keptInsideBytes = saturatingAdd(keptInsideBytes, leftover.bytes);
  }
  if (folderStays) {
    result.bytes = 0;
  } else if (keptInside.empty()) {
    result.paths.push_back(planned.path);
    result.bytes = planned.bytes;
  } else {
    partsAround(planned.path, keptInside, result.paths);
    result.bytes = std::max<std::int64_t>(0, planned.bytes - keptInsideBytes);
  }
  for (const AppLeftover& leftover : planned.leftovers) {
    const bool left = std::any_of(kept.begin(), kept.end(),
                                  [&](const AppLeftover& other) { return other.path == leftover.path; });
    // The app's folder, and what lies in it, goes with the folder or with its parts.
    if (left || leftover.path == planned.path || insideApp(leftover.path)) continue;
    result.paths.push_back(leftover.path);
    result.bytes = saturatingAdd(result.bytes, leftover.bytes);
  }
  result.receipts = receipts(planned.bundleID, SystemPaths::system("/var/db/receipts").string());
  if (!kept.empty()) result.kept = std::move(kept);
  result.blocked = refusalFrom(result, home, processes ? *processes : currentProcesses(), &installed);
  return result;
}

std::vector<std::string> receipts(const std::optional<std::string>& bundleID, const std::string& dir) {
  if (!bundleID) return {};
  const auto entries = FS::entries(dir);
  if (!entries) return {};
  const std::string id = asciiLowercase(*bundleID);
  std::vector<std::string> found;
  for (const FS::DirectoryEntry& entry : *entries) {
    if (!entry.name.ends_with(".plist")) continue;
    const std::string stem = entry.name.substr(0, entry.name.size() - 6);
    if (inFamily(asciiLowercase(stem), id)) found.push_back(stem);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<AgentProcess> runningProcess(const std::vector<std::string>& paths,
                                           const ProcessTable& processes) {
  std::vector<std::string> locations;
  for (const std::string& path : paths) locations.push_back(Guard::deletionLocation(path));
  for (const AgentProcess& process : processes.entries) {
    if (!process.executable) continue;
    const std::string& executable = *process.executable;
    const std::string resolved = PathForm::canonical(executable);
    for (const std::string& location : locations) {
      if (resolved == location || resolved.starts_with(location + "/") ||
          executable.starts_with(location + "/"))
        return process;
    }
  }
  return std::nullopt;
}

namespace {

Flatpak::Installation installationOf(const InstalledApp& app) {
  return app.source == AppSource::flatpakUser ? Flatpak::Installation::user : Flatpak::Installation::system;
}

// Whether a home program's path is what a program can be: its own folder, or an executable
// regular file (never a settings file or key an entry happens to name). An application whose
// program is shared is its entry, which the listing read again vouches for.
bool programLike(const std::string& path, const std::string& home) {
  const auto status = UserFiles::ofRun(home).status(path, false);
  if (!status) return false;
  return S_ISDIR(status->st_mode) || (S_ISREG(status->st_mode) && (status->st_mode & 0111) != 0);
}

// The application at the path in `listing`, when that holds a Linux application there.
std::optional<InstalledApp> listedAt(const std::string& path, const std::vector<InstalledApp>* listing) {
  if (!listing) return std::nullopt;
  const auto found = std::find_if(listing->begin(), listing->end(), [&](const InstalledApp& one) {
    return one.path == path && one.source != AppSource::bundle;
  });
  if (found == listing->end()) return std::nullopt;
  return *found;
}

// Why a Linux application cannot be removed as the plan says now: it is no longer where it was
// listed (or is another kind of application now), a home program's file is no program, it is
// protected as it is now, its Flatpak sandbox runs, or the system's Flatpak cannot be removed as
// root from here. Where it is listed is `listing`'s word when that holds it (a plan made from a
// listing of two thousand apps does not list them all again), else the home is read again.
std::optional<std::string> linuxRefusal(const InstalledApp& app, const std::string& home,
                                        const std::vector<InstalledApp>* listing) {
  if (app.source == AppSource::home && !app.sharedProgram && !programLike(app.path, home))
    return tr("%1$@ is not a program", app.name);
  auto now = listedAt(app.path, listing);
  if (!now) now = readLinux(app.path, home);
  if (!now || now->source != app.source || now->bundleID != app.bundleID || now->sharedProgram != app.sharedProgram)
    return tr("%1$@ is no longer installed there", app.name);
  if (now->protection) return now->protection;
  if (!app.fromFlatpak()) return std::nullopt;
  if (Flatpak::running().contains(*app.bundleID)) return tr("%1$@ is running; quit it first", app.name);
  if (app.source == AppSource::flatpakSystem &&
      AdministratorPrompt::route() == AdministratorPrompt::Route::unavailable) {
    return tr("Ostrel cannot ask for the administrator's password here: run sudo %1$@ yourself",
              Flatpak::uninstallCommand(Flatpak::Installation::system, *app.bundleID));
  }
  return std::nullopt;
}

// Removes a Flatpak application with flatpak itself, then checks that its deployment is gone.
void removeFlatpak(const InstalledApp& app, const std::string& home, CleanResult& result) {
  const Flatpak::Installation installation = installationOf(app);
  // The record names the folder flatpak will remove: it must be that very folder of the
  // application's installation, so that a record made up elsewhere cannot aim the command.
  const std::string expected = (Flatpak::folder(installation, home) / "app" / app.bundleID.value_or("")).string();
  if (!app.bundleID || !Flatpak::isValidID(*app.bundleID) || app.path != expected) {
    result.failed[app.path] = tr("%1$@ is no longer installed there", app.name);
    return;
  }
  const Flatpak::Removal removal = Flatpak::uninstall(installation, *app.bundleID);
  if (removal.cancelled) {
    result.failed[app.path] = tr("the administrator's password was not given");
  } else if (removal.noPrompt) {
    // pkexec's own words ("Error getting authority: ...") say nothing to the user.
    result.failed[app.path] =
        tr("Ostrel cannot ask for the administrator's password here: run sudo %1$@ yourself",
           Flatpak::uninstallCommand(installation, *app.bundleID));
  } else if (!removal.succeeded) {
    const std::string said = Shell::trimmed(removal.error);
    result.failed[app.path] = tr("flatpak uninstall failed: %1$@", said.substr(0, said.find('\n')));
  } else if (Flatpak::deployment(installation, *app.bundleID, home)) {
    result.failed[app.path] = tr("flatpak uninstall finished, but %1$@ is still installed", app.name);
  } else {
    // flatpak deleted the deployment itself: the result's bytes count only what goes to the Trash.
    result.removed.push_back(app.path);
    result.deleted.push_back(app.path);
  }
}

std::optional<std::string> refusalFrom(const UninstallPlan& plan, const std::string& home,
                                       const ProcessTable& processes, const std::vector<InstalledApp>* listing) {
  const InstalledApp& app = plan.app;
  // The plan's own verdict is not the last word: a plan without one (or made from an outdated
  // record) must not move a protected app, so the verdict is worked out again from the record and
  // from the bundle as it is now.
  if (app.protection) return app.protection;
  if (auto verdict = protection(app)) return verdict;
  if (app.source == AppSource::bundle) {
    if (const auto onDisk = read(app.path)) {
      if (auto verdict = protection(*onDisk)) return verdict;
    }
  } else if (auto refused = linuxRefusal(app, home, listing)) {
    return refused;
  }
  if (runningProcess({app.path}, processes)) return tr("%1$@ is running; quit it first", app.name);
  if (const auto process = runningProcess(plan.paths, processes))
    return tr("%1$@ is running; quit it first", PathText::lastComponent(*process->executable));
  // flatpak removes a Flatpak application's folder itself (the system's lies outside the home);
  // the deletion guard judges every path that goes to the Trash.
  if (app.fromFlatpak()) return std::nullopt;
  return uninstallRefusal(Guard(home), app.path, {});
}

// What changed on the disk since the plan was made, as the path and the reason the plan must not
// be carried out over it: a path the plan takes that is no longer the app's as the plan said (a
// newer app installed since links an older one's settings, so they are another app's too now), or
// a file proven the app's that appeared since (the user reviewed a plan that does not show it;
// what is only named stays whatever the plan says). The
// apps are listed again for it: a plan made from an older listing knows none installed since.
// A path that vanished meanwhile changes nothing: the removal skips it.
std::optional<std::pair<std::string, std::string>> changedSince(const UninstallPlan& plan, const std::string& home) {
  const InstalledApp& app = plan.app;
  InstalledApp bare = app;
  bare.leftovers.clear();
  const std::vector<AppLeftover> now = standing(bare, installed(home), home);
  const auto find = [](const std::vector<AppLeftover>& list, const std::string& path) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const AppLeftover& leftover) { return leftover.path == path; });
    return found == list.end() ? nullptr : &*found;
  };
  const auto ownPart = [&](const std::string& path) {
    return path == app.path || path.starts_with(app.path + "/");
  };
  for (const std::string& path : plan.paths) {
    if (ownPart(path)) continue;
    // A path the record does not list is judged on its own when it moves, as every path is.
    const AppLeftover* then = find(app.leftovers, path);
    if (!then) continue;
    const AppLeftover* fresh = find(now, path);
    if (fresh ? fresh->evidence != then->evidence : FS::exists(path))
      return std::make_pair(path, tr("another app uses it now; review the uninstall again"));
  }
  for (const AppLeftover& fresh : now) {
    if (fresh.proven() && !ownPart(fresh.path) && !find(app.leftovers, fresh.path))
      return std::make_pair(fresh.path, tr("it appeared since the uninstall was reviewed; review it again"));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refusal(const UninstallPlan& plan, const std::string& home,
                                   const ProcessTable& processes) {
  return refusalFrom(plan, home, processes, nullptr);
}

CleanResult uninstall(const UninstallPlan& plan, const std::string& home, const ProcessProvider& processes) {
  const InstalledApp& app = plan.app;
  const ProcessProvider listing = processes ? processes : ProcessProvider(currentProcesses);
  CleanResult result("app:" + app.bundleID.value_or(app.name), true);
  const UserFiles gate = UserFiles::ofRun(home);
  const FS::KeepOff keepOff(&gate);

  if (const auto refused = refusal(plan, home, listing())) {
    result.failed[app.path] = *refused;
    finish(result, app.name, home);
    return result;
  }
  if (const auto changed = changedSince(plan, home)) {
    result.failed[changed->first] = changed->second;
    finish(result, app.name, home);
    return result;
  }

  std::map<std::string, std::int64_t> sizes;
  for (const AppLeftover& leftover : app.leftovers) sizes[leftover.path] = leftover.bytes;
  sizes[app.path] = app.bytes;
  // The parts of the app's folder a plan takes in its place are measured as they go.
  for (const std::string& path : plan.paths) {
    if (path.starts_with(app.path + "/") && !sizes.contains(path)) sizes[path] = bundleSize(path);
  }
  std::vector<std::string> bundleIDs;
  if (app.bundleID) bundleIDs.push_back(*app.bundleID);
  std::vector<std::string> paths = plan.paths;
  if (app.fromFlatpak()) {
    // The application goes first; its data stays unless the application is really gone.
    removeFlatpak(app, home, result);
    std::erase(paths, app.path);
    if (result.removed.empty()) paths.clear();
  }
  // The app's own folder (or its parts) goes first: when it stays (immutable, root's, on a file
  // system without a Trash), its entries, icons and data stay with it, so that the app stays
  // listed as it is and can be uninstalled once the folder can go.
  const Guard guard(home);
  const ProcessTable running = listing();
  std::vector<std::string> own;
  for (const std::string& path : paths)
    if (path == app.path || path.starts_with(app.path + "/")) own.push_back(path);
  std::erase_if(paths, [&](const std::string& path) {
    return std::find(own.begin(), own.end(), path) != own.end();
  });
  CheckedTrash::move(own, sizes, guard, bundleIDs, running, result);
  const bool ownStayed = std::any_of(own.begin(), own.end(),
                                     [&](const std::string& path) { return result.failed.contains(path); });
  if (!ownStayed) {
    CheckedTrash::move(paths, sizes, guard, bundleIDs, running, result);
  } else {
    for (const std::string& path : paths)
      if (FS::exists(path)) result.failed[path] = tr("kept with the app, whose own files could not be moved");
  }
  finish(result, app.name, home);
  return result;
}

void finish(const CleanResult& result, const std::string& title, const std::string& home) {
  CleanItem item;
  item.id = result.id;
  item.category = CleanCategory::system;
  item.title = title;
  item.safety = Safety::review;
  Cleaner::finish(result, item, home);
}

}  // namespace ostrel::AppUninstaller

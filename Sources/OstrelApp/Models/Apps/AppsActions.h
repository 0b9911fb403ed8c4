#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Removal/CleanResult.h"
#include "CleanKit/Uninstaller/InstalledApp.h"
#include "CleanKit/Uninstaller/OrphanSearch.h"
#include "CleanKit/Uninstaller/UninstallPlan.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The apps page model's ways into the uninstaller: each is blocking, callable from any thread and
// never fails (refusals and failures come back as data). `live()` is the uninstaller itself;
// tests replace single operations.
struct AppsActions {
  // The installed apps of the default application folders, unmeasured, by name.
  std::function<std::vector<InstalledApp>(const std::string& home)> installed;
  // Measures the apps in parallel, handing each measured app to `each` on a worker thread; apps
  // not started once the token is cancelled are skipped.
  std::function<void(const std::vector<InstalledApp>& apps, const std::string& home,
                     std::shared_ptr<ScanCancellation> cancellation,
                     std::function<void(const InstalledApp&)> each)>
      measure;
  // The bundle paths among the apps that have a running process of the current user.
  std::function<std::set<std::string>(const std::vector<InstalledApp>& apps)> running;
  // The uninstall plan of one app, given every installed app: personal data and what is only
  // named like the app stay, except the leftovers whose paths the user `ticked`.
  std::function<UninstallPlan(const InstalledApp& app, const std::vector<InstalledApp>& installed,
                              const std::string& home, const std::set<std::string>& ticked)>
      plan;
  // Carries a reviewed plan out after checking everything again.
  std::function<CleanResult(const UninstallPlan& plan, const std::string& home)> uninstall;
  // Whether the app is still installed where it was listed (an app whose entries went is not,
  // whatever of its folder stays).
  std::function<bool(const InstalledApp& app, const std::string& home)> stillInstalled;
  // The data of apps that are gone, at `now`; once `cancellation` is set it ends early with what
  // it has accepted so far.
  std::function<OrphanSearch(const std::string& home, Date now, std::shared_ptr<ScanCancellation> cancellation)>
      orphans;
  // Moves the chosen groups to the Trash after searching again; one result per group.
  std::function<std::vector<CleanResult>(const std::vector<OrphanData>& groups, const std::string& home)>
      removeOrphans;

  static AppsActions live();
};

}  // namespace ostrel

#pragma once

#include "AgentCore/Time/Date.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Apps/AppsPageRules.h"
#include "Support/FakeTasks.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ostrel::testing {

// An installed app as the uninstaller lists it (unmeasured).
inline InstalledApp listedApp(const std::string& name, std::optional<std::string> id = std::nullopt,
                              const std::string& folder = "/Applications") {
  return InstalledApp(folder + "/" + name + ".app", name, std::move(id));
}

// The app as measuring hands it back: its bundle size and its files.
inline InstalledApp measuredApp(InstalledApp app, std::int64_t bytes,
                                std::vector<AppLeftover> leftovers = {}) {
  app.bytes = bytes;
  app.leftovers = std::move(leftovers);
  return app;
}

// The uninstaller as the apps page model sees it: lists, measurements, plans and removals the test
// sets, with every call recorded.
struct FakeUninstaller {
  std::vector<InstalledApp> listed;
  std::set<std::string> runningPaths;
  // Bundle size and leftovers each app gets when measured; apps without an entry are not handed
  // back at all (their measurement never finishes).
  std::map<std::string, InstalledApp> measurements;
  // Runs on the measuring "worker" after the listing, before any app is handed back.
  std::function<void()> whileMeasuring;
  std::function<UninstallPlan(const InstalledApp&)> planFor;
  CleanResult uninstallResult;
  // The apps no longer installed once an uninstall ran (their entries gone); the others still are.
  std::set<std::string> gone;
  OrphanSearch search;
  std::vector<CleanResult> removal;

  int listings = 0;
  std::vector<std::shared_ptr<ScanCancellation>> tokens;
  std::vector<std::set<std::string>> ticksAsked;  // the ticked leftovers of each plan asked for
  // The list of every installed app each plan was given, and the sizes it held then.
  std::vector<const std::vector<InstalledApp>*> listsPlanned;
  std::vector<std::vector<std::int64_t>> bytesPlanned;
  std::vector<UninstallPlan> uninstalled;
  std::vector<std::vector<OrphanData>> removed;
  std::vector<Date> searchedAt;

  AppsActions actions() {
    AppsActions a;
    a.installed = [this](const std::string&) {
      ++listings;
      return listed;
    };
    a.running = [this](const std::vector<InstalledApp>&) { return runningPaths; };
    a.measure = [this](const std::vector<InstalledApp>& apps, const std::string&,
                       std::shared_ptr<ScanCancellation> token,
                       std::function<void(const InstalledApp&)> each) {
      tokens.push_back(token);
      if (whileMeasuring) whileMeasuring();
      for (const auto& app : apps) {
        auto found = measurements.find(app.path);
        if (found != measurements.end() && each) each(found->second);
      }
    };
    a.plan = [this](const InstalledApp& app, const std::vector<InstalledApp>& installed, const std::string&,
                    const std::set<std::string>& ticked) {
      ticksAsked.push_back(ticked);
      listsPlanned.push_back(&installed);
      bytesPlanned.emplace_back();
      for (const auto& each : installed) bytesPlanned.back().push_back(each.bytes);
      if (planFor) return planFor(app);
      UninstallPlan plan;
      plan.app = app;
      plan.paths = {app.path};
      return plan;
    };
    a.uninstall = [this](const UninstallPlan& plan, const std::string&) {
      uninstalled.push_back(plan);
      return uninstallResult;
    };
    a.stillInstalled = [this](const InstalledApp& app, const std::string&) { return !gone.contains(app.path); };
    a.orphans = [this](const std::string&, Date now, std::shared_ptr<ScanCancellation>) {
      searchedAt.push_back(now);
      return search;
    };
    a.removeOrphans = [this](const std::vector<OrphanData>& groups, const std::string&) {
      removed.push_back(groups);
      return removal;
    };
    return a;
  }
};

// A model over the fake uninstaller and queues the test drains; the home folder is "/Users/me"
// and the clock stands still until the test moves it.
struct AppsModelWorld {
  ~AppsModelWorld() { tasks->discard(); }
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  FakeUninstaller uninstaller;
  Date clock = dateFromSeconds(1'700'000'000);
  std::unique_ptr<AppsModel> model = std::make_unique<AppsModel>(
      AppsModel::Parts{tasks, uninstaller.actions(), "/Users/me", [this] { return clock; }});
};

}  // namespace ostrel::testing

namespace ostrel::AppsPageRules {
// A file line in a failure's message: its path and size.
inline void PrintTo(const FileLine& line, std::ostream* out) { *out << line.path << " (" << line.bytes << " B)"; }
}  // namespace ostrel::AppsPageRules

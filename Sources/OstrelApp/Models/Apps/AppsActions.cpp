/*
 * Binds the apps page's operations to the real uninstaller, as a table of callables that AppsModel
 * copies into its background work. The callables capture nothing, so a copy stays valid on
 * whichever thread runs it, whatever becomes of the original. Most forward their arguments
 * directly; the orphan search first works out which identifiers are in use.
 */
#include "OstrelApp/Models/Apps/AppsActions.h"

#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "OstrelApp/Models/Apps/AppsModel.h"

namespace ostrel {

namespace {

// Groups below this size are not worth offering.
constexpr std::int64_t minimumOrphanBytes = 1'048'576;

// The uninstaller's search for data of apps that are gone, as the page asks it: the identifiers
// still in use come from the installed apps and the running processes.
OrphanSearch findOrphans(const std::string& home, Date now, std::shared_ptr<ScanCancellation> cancellation) {
  // Listed afresh rather than taken from the page, so an app installed since the page loaded
  // counts as present.
  auto apps = AppUninstaller::installed(home);
  // The token may be null, meaning the search cannot be cancelled; a cancelled one gives an empty
  // result before the processes are read.
  if (cancellation && cancellation->isCancelled()) return {};
  auto known = AppUninstaller::knownBundleIDs(apps, AppUninstaller::currentProcesses());
  return AppUninstaller::orphans(home, known, now, AppUninstaller::spotlightLookup, minimumOrphanBytes,
                                 std::move(cancellation));
}

}  // namespace

AppsActions AppsActions::live() {
  AppsActions actions;
  actions.installed = [](const std::string& home) { return AppUninstaller::installed(home); };
  actions.measure = [](const std::vector<InstalledApp>& apps, const std::string& home,
                       std::shared_ptr<ScanCancellation> cancellation,
                       std::function<void(const InstalledApp&)> each) {
    AppUninstaller::measure(apps, home, std::move(cancellation), each);
  };
  actions.running = [](const std::vector<InstalledApp>& apps) { return AppsModel::runningPaths(apps); };
  actions.plan = [](const InstalledApp& app, const std::vector<InstalledApp>& installed, const std::string& home,
                    const std::set<std::string>& ticked) {
    // The ticked paths go through unchanged; with an empty set, as AppsModel::review() passes, no
    // leftover has been chosen by the user.
    return AppUninstaller::plan(app, installed, home, std::nullopt, false, ticked);
  };
  actions.uninstall = [](const UninstallPlan& plan, const std::string& home) {
    return AppUninstaller::uninstall(plan, home);
  };
  actions.stillInstalled = [](const InstalledApp& app, const std::string& home) {
    // The source picks the reader: a bundle is read from its path alone, any other app also needs
    // the home folder. An app that can no longer be read counts as gone.
    return app.source == AppSource::bundle ? AppUninstaller::read(app.path).has_value()
                                           : AppUninstaller::readLinux(app.path, home).has_value();
  };
  actions.orphans = findOrphans;
  actions.removeOrphans = [](const std::vector<OrphanData>& groups, const std::string& home) {
    // Gets the same lookup as findOrphans(), so the search before removal consults the source the
    // page's list came from.
    return AppUninstaller::removeOrphans(groups, home, std::nullopt, nullptr,
                                         AppUninstaller::spotlightLookup);
  };
  return actions;
}

}  // namespace ostrel

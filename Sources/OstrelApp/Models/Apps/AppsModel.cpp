#include "OstrelApp/Models/Apps/AppsModel.h"

#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Model/Saturating.h"
#include "CleanKit/Uninstaller/AppUninstaller.h"
#include "OstrelApp/Models/Apps/AppsOrder.h"
#include "OstrelApp/Models/Apps/HomeRelative.h"
#include "OstrelApp/Models/Support/HandOver.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace ostrel {

namespace {

// How many paths the outcome names before it only counts the rest.
constexpr std::size_t shownFailures = 6;

// Work for the main thread that runs only while `alive` still points to a live model. The
// background threads build such work from the pointer they were given and never read the model.
template <class F>
std::function<void()> whileModelAlive(std::weak_ptr<int> alive, F work) {
  return [alive = std::move(alive), work = std::move(work)]() mutable {
    if (alive.lock()) work();
  };
}

}  // namespace

std::function<void()> AppsModel::tracked(std::function<void()> work) {
  return flight_.tracked(std::move(work));
}

AppsModel::AppsModel(Parts parts) : parts_(std::move(parts)) {}

AppsModel::~AppsModel() {
  // Loads and searches stop early; a plan or a removal under way runs to its end. Work running on
  // the calling thread (a test's queue drained here) cannot be waited for and touches nothing.
  if (cancellation_) cancellation_->cancel();
  if (orphansCancellation_) orphansCancellation_->cancel();
  flight_.waitForOthers();
}

void AppsModel::setPlan(std::optional<UninstallPlan> plan) {
  plan_ = std::move(plan);
  ticked_.clear();
  ++plans_;  // a plan asked for the ticks of the one dismissed is not shown
  publish();
}

void AppsModel::tick(const std::string& path, bool ticked) {
  if (!plan_) return;
  if (ticked ? !ticked_.insert(path).second : ticked_.erase(path) == 0) return;
  const int asked = ++plans_;
  publish();
  auto tasks = parts_.tasks;
  auto actions = parts_.actions;
  tasks->detached(tracked([this, tasks, actions, app = plan_->app,
                           installed = std::shared_ptr<const std::vector<InstalledApp>>(apps_), home = parts_.home,
                           ticks = ticked_, asked, alive = std::weak_ptr<int>(life_)] {
    auto plan = actions.plan(app, *installed, home, ticks);
    tasks->onMain(whileModelAlive(alive, [this, plan = std::move(plan), asked] {
      // Ticked again meanwhile, dismissed or replaced: a later plan is coming, or none is wanted.
      if (asked != plans_ || !plan_ || plan_->app.path != plan.app.path) return;
      plan_ = plan;
      publish();
    }));
  }));
}

void AppsModel::dismissOutcome() {
  outcome_.reset();
  publish();
}

std::optional<std::string> AppsModel::outcome() const {
  if (!outcome_) return std::nullopt;
  return summary(*outcome_, parts_.home);
}

void AppsModel::setSelectedOrphans(std::set<std::string> selected) {
  selectedOrphans_ = std::move(selected);
  publish();
}

bool AppsModel::measuring() const {
  return loading_ && measured_ < static_cast<int>(apps_->size());
}

std::int64_t AppsModel::totalBytes() const {
  std::int64_t total = 0;
  for (const auto& app : *apps_) total = saturatingAdd(total, AppsOrder::total(app));
  return total;
}

std::vector<OrphanData> AppsModel::pickedOrphans() const {
  std::vector<OrphanData> picked;
  if (!orphans_) return picked;
  for (const auto& group : *orphans_)
    if (selectedOrphans_.count(group.bundleID) != 0) picked.push_back(group);
  return picked;
}

// ---- Load ------------------------------------------------------------------------------------

void AppsModel::load(bool ifEmpty) {
  if (ifEmpty && (!apps_->empty() || loading_)) {
    if (!loading_) relist();
    return;
  }
  if (cancellation_) cancellation_->cancel();
  auto token = std::make_shared<ScanCancellation>();
  cancellation_ = token;
  loading_ = true;
  measured_ = 0;
  // The listing words its texts in the language in force as it starts.
  listedIn_ = L10n::current();
  publish();

  auto tasks = parts_.tasks;
  auto actions = parts_.actions;
  std::string home = parts_.home;
  std::weak_ptr<int> alive = life_;
  // Merges of this load count only while its token is the current one.
  auto current = [this, token] { return cancellation_ == token; };
  // Measured apps wait here until the main thread takes them, all that came since its last take;
  // one merge is queued at a time. The hand-over takes no lock: the main thread never waits for a
  // measuring thread that was put aside in the middle of handing an app over.
  auto batch = std::make_shared<HandOver<InstalledApp>>();
  auto merge = whileModelAlive(alive, [this, batch, current] {
    std::vector<InstalledApp> measured = batch->take();
    if (current()) mergeMeasured(std::move(measured));
  });
  tasks->detached(tracked([this, tasks, actions, home, token, current, alive, batch, merge] {
    auto apps = actions.installed(home);
    auto running = actions.running(apps);
    // The list goes to the main thread as a copy of its own, moved in there: copying two thousand
    // records would cost that thread more than everything else it does with them.
    tasks->onMain(whileModelAlive(alive, [this, listed = apps, running, current]() mutable {
      if (!current()) return;
      setApps(std::move(listed));
      running_ = std::move(running);
      publish();
    }));
    auto each = [tasks, batch, merge](const InstalledApp& measuredApp) {
      if (batch->put(measuredApp)) tasks->onMain(merge);
    };
    actions.measure(apps, home, token, each);
    tasks->onMain(whileModelAlive(alive, [this, current] {
      if (!current()) return;
      loading_ = false;
      loaded_ = true;
      publish();
      // The language changed while the apps were listed and measured.
      if (listedIn_ != L10n::current()) relist();
    }));
  }));
}

void AppsModel::relist() {
  listedIn_ = L10n::current();
  auto tasks = parts_.tasks;
  auto actions = parts_.actions;
  // A load started meanwhile brings its own list, in the language in force when it starts.
  auto current = [this, token = cancellation_] { return cancellation_ == token; };
  tasks->detached(tracked([this, tasks, actions, home = parts_.home, current, alive = std::weak_ptr<int>(life_)] {
    auto listed = actions.installed(home);
    tasks->onMain(whileModelAlive(alive, [this, listed = std::move(listed), current]() mutable {
      if (!current()) return;
      // An app installed since (an AppImage downloaded while the page was away) is measured with
      // the others: what of the home is whose depends on every app listed.
      const bool newcomer = std::any_of(listed.begin(), listed.end(),
                                        [&](const InstalledApp& app) { return !positions_.contains(app.path); });
      if (newcomer) {
        load(false);
        return;
      }
      setApps(reworded(takeApps(), std::move(listed)));
      publish();
    }));
  }));
}

void AppsModel::setApps(std::vector<InstalledApp> apps) {
  apps_ = std::make_shared<std::vector<InstalledApp>>(std::move(apps));
  const auto& list = *apps_;
  positions_.clear();
  positions_.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) positions_.emplace(list[i].path, i);
}

std::vector<InstalledApp> AppsModel::takeApps() {
  if (apps_.use_count() == 1) return std::move(*apps_);
  return *apps_;
}

void AppsModel::mergeMeasured(std::vector<InstalledApp> measured) {
  if (measured.empty()) return;
  bool changed = false;
  for (auto& measuredApp : measured) {
    auto entry = positions_.find(measuredApp.path);
    if (entry == positions_.end()) continue;
    if (apps_.use_count() > 1) apps_ = std::make_shared<std::vector<InstalledApp>>(*apps_);
    (*apps_)[entry->second] = std::move(measuredApp);
    ++measured_;
    changed = true;
  }
  if (changed) publish();
}

// ---- Uninstall -------------------------------------------------------------------------------

void AppsModel::review(InstalledApp app) {
  planning_ = app.path;
  publish();
  auto tasks = parts_.tasks;
  auto actions = parts_.actions;
  tasks->detached(tracked([this, tasks, actions, app,
                           installed = std::shared_ptr<const std::vector<InstalledApp>>(apps_), home = parts_.home,
                           alive = std::weak_ptr<int>(life_)] {
    auto plan = actions.plan(app, *installed, home, {});
    tasks->onMain(whileModelAlive(alive, [this, plan = std::move(plan)] {
      planning_.reset();
      plan_ = plan;
      planMade_ = parts_.now();
      ticked_.clear();
      ++plans_;
      publish();
    }));
  }));
}

void AppsModel::uninstall(UninstallPlan plan) {
  plan_.reset();
  ticked_.clear();
  ++plans_;
  working_ = true;
  publish();
  auto tasks = parts_.tasks;
  auto actions = parts_.actions;
  tasks->detached(tracked([this, tasks, actions, plan, home = parts_.home, alive = std::weak_ptr<int>(life_)] {
    auto result = actions.uninstall(plan, home);
    // What the uninstall left of the app (its folder, what was not moved) may still be on disk
    // while the app is gone. Read here: the main thread waits on no file system.
    // An app on a share that does not answer is not asked, and not taken for gone.
    const UserFiles files = UserFiles::ofRun(home);
    const bool installed = actions.stillInstalled(plan.app, home) &&
                           (!files.mayAsk(plan.app.path, false) || files.status(plan.app.path, false).has_value());
    tasks->onMain(whileModelAlive(alive, [this, result = std::move(result), appPath = plan.app.path, installed] {
      working_ = false;
      std::set<std::string> removed(result.removed.begin(), result.removed.end());
      outcome_ = std::vector<CleanResult>{std::move(result)};
      setApps(afterUninstall(takeApps(), appPath, removed, installed));
      publish();
    }));
  }));
}

// ---- Data of apps that are gone --------------------------------------------------------------

void AppsModel::scanOrphans() {
  if (scanningOrphans_) return;
  scanningOrphans_ = true;
  publish();
  auto tasks = parts_.tasks;
  auto actions = parts_.actions;
  auto token = std::make_shared<ScanCancellation>();
  orphansCancellation_ = token;
  tasks->detached(tracked([this, tasks, actions, home = parts_.home, now = parts_.now(), token,
                           alive = std::weak_ptr<int>(life_)] {
    auto search = actions.orphans(home, now, token);
    tasks->onMain(whileModelAlive(alive, [this, search = std::move(search)] {
      orphans_ = search.groups;
      orphansFailure_ = search.spotlightFailure;
      std::set<std::string> kept;
      for (const auto& group : search.groups)
        if (selectedOrphans_.count(group.bundleID) != 0) kept.insert(group.bundleID);
      selectedOrphans_ = std::move(kept);
      scanningOrphans_ = false;
      publish();
    }));
  }));
}

void AppsModel::removeOrphans() {
  auto picked = pickedOrphans();
  if (picked.empty()) return;
  working_ = true;
  publish();
  auto tasks = parts_.tasks;
  auto actions = parts_.actions;
  tasks->detached(tracked([this, tasks, actions, picked = std::move(picked), home = parts_.home,
                           alive = std::weak_ptr<int>(life_)] {
    auto results = actions.removeOrphans(picked, home);
    tasks->onMain(whileModelAlive(alive, [this, results = std::move(results)] {
      working_ = false;
      selectedOrphans_.clear();
      std::set<std::string> removed;
      for (const auto& result : results) removed.insert(result.removed.begin(), result.removed.end());
      outcome_ = std::move(results);
      orphans_ = afterRemoval(orphans_.value_or(std::vector<OrphanData>{}), removed);
      publish();
    }));
  }));
}

// ---- Rules -----------------------------------------------------------------------------------

std::set<std::string> AppsModel::runningPaths(const std::vector<InstalledApp>& apps,
                                              const ProcessTable& processes) {
  return AppUninstaller::runningApps(apps, processes);
}

std::set<std::string> AppsModel::runningPaths(const std::vector<InstalledApp>& apps) {
  return runningPaths(apps, AppUninstaller::currentProcesses());
}

std::string AppsModel::summary(const std::vector<CleanResult>& results, const std::string& home) {
  std::int64_t bytes = 0;
  bool movedAny = false;
  bool deletedAny = false;
  std::vector<std::string> failures;
  for (const auto& result : results) {
    bytes = saturatingAdd(bytes, result.bytes);
    // What another program deleted (a Flatpak's deployment) went to no Trash and is not counted.
    for (const auto& path : result.removed) {
      const bool deleted =
          std::find(result.deleted.begin(), result.deleted.end(), path) != result.deleted.end();
      (deleted ? deletedAny : movedAny) = true;
    }
    for (const auto& [path, reason] : result.failed)
      failures.push_back(homeRelative(path, home) + ": " + reason);
  }
  std::string text;
  if (movedAny)
    text = tr("Moved %1$@ to the Trash (empty it to get the space back)", ByteFormat::string(bytes));
  else if (deletedAny)
    text = tr("Uninstalled; nothing needed to go to the Trash.");
  else if (failures.empty())
    text = tr("Nothing to remove.");
  if (failures.empty()) return text;
  if (!text.empty()) text += "\n";
  text += tr("Not moved:");
  // Appended piece by piece: g++ 12 at -O3 warns (-Wstringop-overflow) about "\n" + a string.
  for (std::size_t i = 0; i < failures.size() && i < shownFailures; ++i) {
    text += '\n';
    text += failures[i];
  }
  if (failures.size() > shownFailures) {
    text += '\n';
    text += tr("… and %1$@ more", std::to_string(failures.size() - shownFailures));
  }
  return text;
}

std::vector<InstalledApp> AppsModel::afterUninstall(std::vector<InstalledApp> apps,
                                                    const std::string& appPath,
                                                    const std::set<std::string>& removed, bool installed) {
  if (!installed || removed.count(appPath) != 0) {
    std::erase_if(apps, [&](const InstalledApp& app) { return app.path == appPath; });
    return apps;
  }
  for (auto& app : apps) {
    if (app.path != appPath) continue;
    std::erase_if(app.leftovers,
                  [&](const AppLeftover& leftover) { return removed.count(leftover.path) != 0; });
  }
  return apps;
}

std::vector<InstalledApp> AppsModel::reworded(std::vector<InstalledApp> apps, std::vector<InstalledApp> listed) {
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) index.emplace(apps[i].path, i);
  std::vector<InstalledApp> result;
  result.reserve(apps.size());
  std::vector<char> taken(apps.size(), 0);
  for (InstalledApp& fresh : listed) {
    auto found = index.find(fresh.path);
    if (found == index.end() || taken[found->second] != 0) continue;
    InstalledApp& kept = apps[found->second];
    taken[found->second] = 1;
    // What measuring found stays; everything the listing says is taken anew.
    fresh.bytes = kept.bytes;
    fresh.leftovers = std::move(kept.leftovers);
    result.push_back(std::move(fresh));
  }
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (taken[i] == 0) result.push_back(std::move(apps[i]));
  return result;
}

std::vector<OrphanData> AppsModel::afterRemoval(std::vector<OrphanData> groups,
                                                const std::set<std::string>& removed) {
  for (auto& group : groups)
    std::erase_if(group.items, [&](const AppLeftover& item) { return removed.count(item.path) != 0; });
  std::erase_if(groups, [](const OrphanData& group) { return group.items.empty(); });
  return groups;
}

}  // namespace ostrel

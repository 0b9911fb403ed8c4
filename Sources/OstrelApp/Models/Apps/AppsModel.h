#pragma once

#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Time/Date.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Removal/CleanResult.h"
#include "CleanKit/Uninstaller/InstalledApp.h"
#include "CleanKit/Uninstaller/OrphanData.h"
#include "CleanKit/Uninstaller/UninstallPlan.h"
#include "OstrelApp/Models/Apps/AppsActions.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Models/Support/Observers.h"
#include "OstrelApp/Models/Support/WorkInFlight.h"
#include "OstrelL10n/Language.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

// The model of the Apps page: the installed apps, listed at once and measured one by one with
// their files, which of them run, an app's uninstall plan and its removal, the data of apps that
// are gone and its removal, and the outcome of the last removal. It decides nothing about
// what may be removed (the uninstaller does); it runs the uninstaller's calls off the main thread
// and merges their results on it. A load's results count only while its token is the current
// one, so a superseded load leaves no trace. Measurements that arrive while the main thread is
// busy are merged together and published once.
//
// One instance lives as long as the application. Everything here is called on the main thread;
// observers are told after every change. The background work never touches the model itself: it
// posts merges that do nothing once the model is gone. Going, the model stops its loads and
// searches and waits for the work still running on other threads (a plan or a removal runs to
// its end), so nothing of it outlives the model into the application's shutdown.
class AppsModel {
 public:
  struct Parts {
    std::shared_ptr<BackgroundTasks> tasks;
    AppsActions actions;
    std::string home;           // the user's home folder, without a trailing "/"
    std::function<Date()> now;  // the clock of the leftovers search
  };

  explicit AppsModel(Parts parts);
  ~AppsModel();
  AppsModel(const AppsModel&) = delete;
  AppsModel& operator=(const AppsModel&) = delete;

  // The installed apps in the uninstaller's order (by name); an entry is replaced by its measured
  // copy when that arrives.
  const std::vector<InstalledApp>& apps() const { return *apps_; }
  // How many apps of the current load have been measured.
  int measured() const { return measured_; }
  // A load (listing and measuring) is under way.
  bool loading() const { return loading_; }
  // A load has run to its end at least once (it may have found no app).
  bool loaded() const { return loaded_; }
  // Bundle paths of the listed apps that had a running process when the list was made.
  const std::set<std::string>& running() const { return running_; }
  // The last leftovers search's groups, largest first; none until a search has finished once.
  const std::optional<std::vector<OrphanData>>& orphans() const { return orphans_; }
  // Why the last leftovers search could not ask the metadata search (its groups then hold only
  // what could be checked); none when every question was answered.
  const std::optional<std::string>& orphansFailure() const { return orphansFailure_; }
  bool scanningOrphans() const { return scanningOrphans_; }
  // Bundle ids of the leftover groups the user ticked.
  const std::set<std::string>& selectedOrphans() const { return selectedOrphans_; }
  // The plan waiting for the user's confirmation. When the user ticks leftovers it leaves in
  // place, the uninstaller plans again with them; until that plan arrives it is the one before.
  const std::optional<UninstallPlan>& plan() const { return plan_; }
  // The paths of the leftovers the user ticked in the plan waiting for confirmation: personal
  // data and what is only named like the app, which the plan takes once ticked.
  const std::set<std::string>& ticked() const { return ticked_; }
  // When the plan waiting for confirmation was made (the ages its lines show are as of then).
  const std::optional<Date>& planMade() const { return planMade_; }
  // Bundle path of the app whose plan is being built.
  const std::optional<std::string>& planning() const { return planning_; }
  // An uninstall or a removal of leftovers is under way.
  bool working() const { return working_; }
  // What the last uninstall or removal did (`summary`), worded in the language in force when asked.
  std::optional<std::string> outcome() const;
  const std::string& home() const { return parts_.home; }
  Date now() const { return parts_.now(); }
  // Where the model's work runs; the page reads its icons there too, off the window's thread.
  const std::shared_ptr<BackgroundTasks>& tasks() const { return parts_.tasks; }

  // What the page writes: the dismissed confirmation (its ticks go with it), the dismissed
  // outcome, the ticked groups.
  void setPlan(std::optional<UninstallPlan> plan);
  void dismissOutcome();
  void setSelectedOrphans(std::set<std::string> selected);
  // Ticks or unticks a leftover of the plan waiting for confirmation, then has the uninstaller
  // plan again with every ticked one; the last plan asked for is the one kept. Does nothing
  // without a plan.
  void tick(const std::string& path, bool ticked);

  // A load runs and not every listed app has been measured.
  bool measuring() const;
  // What every app counts for on the page added up (AppsOrder::total: what their uninstalls take).
  std::int64_t totalBytes() const;
  // The groups of `orphans` whose ids are ticked, in the order of `orphans`.
  std::vector<OrphanData> pickedOrphans() const;

  // Lists the apps, publishes them, then measures them one by one. With `ifEmpty` (the page shown
  // again), does nothing while a load runs; apps listed already are listed again (unmeasured) for
  // their texts in the language in force (names, why an app cannot be uninstalled here) and keep
  // their measurements, unless the listing holds an app installed since: then everything is loaded
  // again. Without it, supersedes a running load.
  void load(bool ifEmpty);
  // Builds the uninstall plan of one app and publishes it in `plan` (refused plans included).
  void review(InstalledApp app);
  // Carries a plan out (the confirmation closes at once) and publishes its outcome. Taken by
  // value: the page passes the model's own `plan`, which this clears.
  void uninstall(UninstallPlan plan);
  // Looks for data of apps that are gone; does nothing while a search runs.
  void scanOrphans();
  // Moves the ticked groups to the Trash and publishes the outcome; empties the selection.
  void removeOrphans();

  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  // The paths of the apps among `apps` that run: a process of `processes` runs from inside the
  // app, or a Flatpak application's sandbox is alive.
  static std::set<std::string> runningPaths(const std::vector<InstalledApp>& apps,
                                            const ProcessTable& processes);
  // The same over the current user's processes now.
  static std::set<std::string> runningPaths(const std::vector<InstalledApp>& apps);
  // The outcome text of one or more removals: what was moved, then the paths not moved with their
  // reasons (at most six, then how many more), paths in the home folder written with "~". The size
  // is what went to the Trash: what another program deleted (a Flatpak's deployment) is not
  // counted, and when only that was removed it says so. When nothing moved it says so instead of
  // claiming a move of 0 B.
  static std::string summary(const std::vector<CleanResult>& results, const std::string& home);
  // The list after an uninstall: without the app when its bundle was moved, or it is no longer
  // `installed` (its bundle gone from the disk, or a home program whose entries went, whatever of
  // its folder stays: the uninstall's thread found out), else with its moved leftovers taken out.
  // Reads nothing from the disk.
  static std::vector<InstalledApp> afterUninstall(std::vector<InstalledApp> apps, const std::string& appPath,
                                                  const std::set<std::string>& removed, bool installed);
  // The list `apps` with the texts and order of a new listing `listed` in another language: each
  // app the listing holds takes its record from it with its measurements (bytes and leftovers)
  // kept, in the listing's order; apps the listing lacks keep theirs, at the end; apps only the
  // listing holds are left for the next load.
  static std::vector<InstalledApp> reworded(std::vector<InstalledApp> apps, std::vector<InstalledApp> listed);
  // The groups after a removal: moved items taken out, emptied groups dropped, order kept.
  static std::vector<OrphanData> afterRemoval(std::vector<OrphanData> groups,
                                              const std::set<std::string>& removed);

 private:
  void publish() { observers_.notify(); }
  // Lists the apps again in the language in force and takes the listing's texts and order, with
  // the measurements already made, or loads them all again when the listing holds an app the list
  // lacks; dropped when a load starts meanwhile.
  void relist();
  // Merges the measured apps that arrived since the last merge, then publishes once.
  void mergeMeasured(std::vector<InstalledApp> measured);
  // Replaces the list, and the positions of its paths with it: a merge of a few measured apps
  // finds them there rather than indexing the whole list again.
  void setApps(std::vector<InstalledApp> apps);
  // The list, moved out where no plan being made still reads it, else copied.
  std::vector<InstalledApp> takeApps();

  // `work` for a background thread, counted among the work the model waits for when it goes.
  std::function<void()> tracked(std::function<void()> work);

  Parts parts_;
  WorkInFlight flight_;
  // Shared with the plans being made, which read every app (what each claims) on a worker: a review
  // or a tick hands them the list, not a copy of two thousand records. A merge into a list a plan
  // still reads replaces it with a copy first.
  std::shared_ptr<std::vector<InstalledApp>> apps_ = std::make_shared<std::vector<InstalledApp>>();
  std::unordered_map<std::string, std::size_t> positions_;  // of `apps_`, by path (set with it)
  int measured_ = 0;
  bool loading_ = false;
  bool loaded_ = false;
  std::set<std::string> running_;
  std::optional<std::vector<OrphanData>> orphans_;
  std::optional<std::string> orphansFailure_;
  bool scanningOrphans_ = false;
  std::set<std::string> selectedOrphans_;
  std::optional<UninstallPlan> plan_;
  std::set<std::string> ticked_;
  int plans_ = 0;  // counts the plans asked for: only the last one asked is kept
  std::optional<Language> listedIn_;  // the language of the list's texts
  std::optional<Date> planMade_;
  std::optional<std::string> planning_;
  bool working_ = false;
  std::optional<std::vector<CleanResult>> outcome_;  // the last removal's results, kept as facts
  std::shared_ptr<ScanCancellation> cancellation_;  // the current load's token
  std::shared_ptr<ScanCancellation> orphansCancellation_;  // the running leftovers search's token
  Observers observers_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // the background work's sign of life
};

}  // namespace ostrel

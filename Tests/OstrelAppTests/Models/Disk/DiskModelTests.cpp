/*
 * Checks how DiskModel gets its report, either adopted from a saved one or streamed in by a scan,
 * and what becomes of ticks, staleness, notifications and the scanner on the way. Calls on the
 * model change its visible state at once, while the work waits until rig.loop.run() drives the
 * queue and the main thread; assertions before and after that call therefore see two different
 * moments. A scan is scripted through rig.prepare, which fills in the batches, a hook that runs
 * midway, and the final report. A second fixture puts the library's real report cache under a
 * temporary home to test which saved reports fit.
 */
#include "OstrelApp/Models/Disk/DiskModel.h"

#include "CleanKit/Model/ScanReportCache.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Support/DiskFakes.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ostrel {
namespace {

using testing::cleanItem;
using C = CleanCategory;

// Gives the roots in the form that lets a fake saved report match the options. Sorting has to come
// first because std::unique drops only neighbouring repeats.
std::vector<std::string> sortedRoots(const ScanOptions& options) {
  std::vector<std::string> roots = options.projectRoots;
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

class DiskModelTest : public ::testing::Test {
 protected:
  // Reports made by reportOf() are marked "en", so the override also keeps them from counting as
  // stale because of their language.
  DiskModelTest() { L10n::setOverride(Language::english); }
  ~DiskModelTest() override { L10n::setOverride(std::nullopt); }

  // Replaces the previous model and so invalidates references to it, while the rig with its
  // counters and hooks carries on. Counts checked after a second call include what the first model
  // did.
  DiskModel& make(std::optional<ScanReport> report = std::nullopt) {
    model = std::make_unique<DiskModel>(rig.parts(), std::move(report));
    return *model;
  }
  // Fills in only the items and the language. A report that has to be adopted also needs its
  // categories, roots, discovery flag and age limit set. It is static so that prepare hooks
  // without captures can call it.
  static ScanReport reportOf(std::vector<CleanItem> items, std::string language = "en") {
    ScanReport report;
    report.items = std::move(items);
    report.language = std::move(language);
    return report;
  }
  // Asks for the saved report and lets the queue and the main thread run: whether one was adopted
  // (nothing when the answer never came).
  std::optional<bool> loadSaved(DiskModel& disk, std::optional<CleanCategory> category) {
    // Stays empty if the callback is never called, which lets a test tell a refusal (false) from a
    // missing answer.
    std::optional<bool> adopted;
    disk.loadSaved(category, [&](bool answer) { adopted = answer; });
    rig.loop.run();
    return adopted;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const CleanItem& item : model->report()->items) result.push_back(item.id);
    return result;
  }

  // Declared before the model and therefore destroyed after it, since the model is built from
  // rig.parts().
  testing::DiskRig rig;
  std::unique_ptr<DiskModel> model;
};

TEST_F(DiskModelTest, ANewModelShowsNothingAndTheScopeMarksOnlyAnExistingReportStale) {
  DiskModel& disk = make();
  EXPECT_FALSE(disk.report());
  EXPECT_EQ(disk.scope(), DiskModel::Scope::all);
  EXPECT_TRUE(disk.selected().empty());
  EXPECT_FALSE(disk.scanning() || disk.cleaning() || disk.stale() || disk.resultsNeedRefresh() ||
               disk.stopping() || disk.languageStale() || disk.scopeNeedsRefresh(std::nullopt) ||
               disk.scopeNeedsRefresh(C::xcode));
  EXPECT_EQ(rig.labels, (std::vector<std::string>{"dev.ostrel.app.disk"}));

  disk.setScope(DiskModel::Scope::ai);
  EXPECT_FALSE(disk.stale()) << "no report to be stale";

  DiskModel& shown = make(reportOf({}));
  shown.setScope(DiskModel::Scope::all);
  EXPECT_FALSE(shown.stale()) << "the same scope again";
  shown.setScope(DiskModel::Scope::ai);
  EXPECT_TRUE(shown.stale());
  EXPECT_TRUE(shown.scopeNeedsRefresh(std::nullopt));
  // Staleness is a flag set by the change and not a comparison of the scope with the report, so
  // returning to the first scope leaves it set. Starting a scan clears it.
  shown.setScope(DiskModel::Scope::all);
  EXPECT_TRUE(shown.stale()) << "changing back does not clear it";
  EXPECT_EQ(rawValue(DiskModel::Scope::ai), "AI");
  EXPECT_EQ(rawValue(DiskModel::Scope::all), "Everything");
}

TEST_F(DiskModelTest, TheLanguageOfTheReportDecidesWhetherItIsStale) {
  EXPECT_FALSE(make(reportOf({}, "en")).languageStale());
  EXPECT_TRUE(make(reportOf({}, "zh-Hans")).languageStale());
  ScanReport unmarked = reportOf({});
  unmarked.language.reset();
  EXPECT_TRUE(make(unmarked).languageStale()) << "a report without a language code";
  DiskModel& chinese = make(reportOf({}, "zh-Hans"));
  // The report's language is compared with the current one at the time of the question, so the
  // same model, stale under English, becomes current once the app's language matches.
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_FALSE(chinese.languageStale());
  EXPECT_EQ(DiskModel::languageCode(), "zh-Hans");
}

TEST_F(DiskModelTest, OptionsFollowTheScopeOrTheCategoryAndRunAtTheUsersPriority) {
  const ScanOptions all = DiskModel::scanOptions(DiskModel::Scope::all, std::nullopt);
  EXPECT_EQ(all.categories.size(), 9u);
  EXPECT_FALSE(all.lowPriority) << "a scan the user asked for runs at the user's priority";
  EXPECT_EQ(all.olderThanDays, 30);
  EXPECT_TRUE(all.discoverProjectRoots);
  // The category argument takes precedence over the scope: Scope::ai alone gives four categories,
  // but together with xcode it gives xcode only, although that is not among the four.
  EXPECT_EQ(DiskModel::scanOptions(DiskModel::Scope::ai, std::nullopt).categories,
            (std::set<C>{C::aiSessions, C::agentWorktrees, C::aiModels, C::aiCaches}));
  EXPECT_EQ(DiskModel::scanOptions(DiskModel::Scope::ai, C::xcode).categories, std::set<C>{C::xcode});
}

// Reports in the cache of a temporary home, read by the cleaning library's own cache.
class SavedReports : public DiskModelTest {
 protected:
  SavedReports() {
    // Members are constructed before this body runs, so the temporary home is already in place
    // when its path is read.
    rig.home = SystemPaths::home().native();
    // Taken from the loop's clock, so the ages given to saved() are measured against the rig's
    // time and not against the real time.
    now = Date(rig.loop.now());
  }
  DiskModel& makeOverCache() {
    DiskModel::Parts parts = rig.parts();
    // Without a function of its own to read the saved report, the model falls back on the
    // library's cache, which saved() writes to.
    parts.loadCached = nullptr;  // the library's cache
    model = std::make_unique<DiskModel>(std::move(parts));
    return *model;
  }
  // A finished full scan in English with the default options, `age` seconds old.
  ScanReport saved(double age, std::function<void(ScanReport&)> change = nullptr) {
    ScanReport report;
    // Covers each case of ticking on adoption: two safe items that can be cleaned, one for review,
    // and one that is safe but blocked.
    report.items = {cleanItem("caches", C::devCaches, 100), cleanItem("logs", C::system, 50, Safety::safe),
                    cleanItem("session", C::aiSessions, 70, Safety::review),
                    cleanItem("held", C::xcode, 30, Safety::safe)};
    report.items[3].blocked = "Xcode is running";
    // The age runs from the start of the scan. With a duration of 2, an age of 3600 would still be
    // 3598 seconds if it ran from the end, and the report would be adopted, but the tests expect a
    // refusal.
    report.started = dateFromSeconds(secondsSince1970(now) - age);
    report.duration = 2;
    report.categories = std::vector<C>(allCleanCategories.begin(), allCleanCategories.end());
    report.olderThanDays = 30;
    report.projectRoots = std::vector<std::string>{};
    report.discoverProjectRoots = true;
    report.language = "en";
    // Runs after every field has a fitting value and before the report is saved, so a change
    // spoils just the field it touches.
    if (change) change(report);
    ScanReportCache::save(report, rig.home);
    return report;
  }

  testing::TempHome home;
  Date now;
};

TEST_F(SavedReports, AFittingReportIsAdoptedWithItsSafeCleanableItemsTicked) {
  saved(60);
  DiskModel& disk = makeOverCache();
  disk.setScope(DiskModel::Scope::ai);
  // The saved report covers all categories, a superset of what the AI scope wants, and that is
  // enough: the categories need not be equal.
  EXPECT_EQ(loadSaved(disk, std::nullopt), true) << "a full report serves the AI scope";
  EXPECT_EQ(disk.report()->items.size(), 4u);
  EXPECT_EQ(disk.selected(), (std::set<std::string>{"caches", "logs"}))
      << "neither the review item nor the blocked one";
  // Once a report is shown, a saved one is refused, even though the cache still holds the same
  // fitting report.
  EXPECT_EQ(loadSaved(disk, std::nullopt), false) << "a report is already shown";

  DiskModel& category = makeOverCache();
  EXPECT_EQ(loadSaved(category, C::projects), true) << "and any single category";
}

TEST_F(SavedReports, ReportsThatDoNotFitStayInTheCache) {
  struct Case {
    const char* name;
    double age;
    std::function<void(ScanReport&)> change;
  };
  // Each row departs from a fitting report in one respect only, so a failing row names the
  // condition that was not checked. The first row sits on the limit itself: 3600 seconds are
  // already too old.
  const Case cases[] = {
      {"an hour old", 3600, nullptr},
      {"another language", 60, [](ScanReport& r) { r.language = "zh-Hans"; }},
      {"discovery off", 60, [](ScanReport& r) { r.discoverProjectRoots = false; }},
      {"another age", 60, [](ScanReport& r) { r.olderThanDays = 7; }},
      {"other project roots", 60, [](ScanReport& r) { r.projectRoots = std::vector<std::string>{"/src"}; }},
      {"missing a wanted category", 60, [](ScanReport& r) { r.categories = std::vector<C>{C::aiSessions}; }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Removes what the row before has saved, so each row is judged on its own report.
    ScanReportCache::invalidate(rig.home);
    saved(row.age, row.change);
    DiskModel& disk = makeOverCache();
    EXPECT_EQ(loadSaved(disk, std::nullopt), false);
    EXPECT_FALSE(disk.report());
  }
  ScanReportCache::invalidate(rig.home);
  saved(3599);
  EXPECT_EQ(loadSaved(makeOverCache(), std::nullopt), true) << "just under an hour";
}

TEST_F(DiskModelTest, NothingIsAdoptedWhileAScanRuns) {
  bool asked = false;
  DiskModel::Parts parts = rig.parts();
  // Records the call and would hand out a report, so asked staying false shows that the refusal
  // happens before the cache is touched.
  parts.loadCached = [&](double, Date, const std::function<bool(const ScanReport&)>&) {
    asked = true;
    return std::optional<ScanReport>(reportOf({}));
  };
  model = std::make_unique<DiskModel>(std::move(parts));
  model->scan(std::nullopt);
  std::optional<bool> adopted;
  model->loadSaved(std::nullopt, [&](bool answer) { adopted = answer; });
  // Checked before the loop runs: with a scan under way the callback is called from within
  // loadSaved() itself.
  EXPECT_EQ(adopted, false) << "refused at once";
  EXPECT_FALSE(asked);
  // Lets the first scan finish before its model is replaced.
  rig.loop.run();

  // A scan that starts while the saved report is looked for wins: the report comes too late.
  DiskModel& late = make();
  // Made to fit in every respect, so that only the scan started in between can keep it from being
  // shown.
  rig.saved = reportOf({cleanItem("saved", C::system, 1)});
  rig.saved->categories = std::vector<C>(allCleanCategories.begin(), allCleanCategories.end());
  rig.saved->projectRoots = sortedRoots(DiskModel::scanOptions(DiskModel::Scope::all, std::nullopt));
  rig.saved->discoverProjectRoots = true;
  rig.saved->olderThanDays = 30;
  rig.prepare = [](testing::FakeScan& scan) { scan.final = reportOf({cleanItem("scanned", C::system, 1)}); };
  // The order matters: the load is accepted because nothing is running yet, and the scan then
  // starts before the loop has let the load answer. Only the scanned item may remain.
  late.loadSaved(std::nullopt, [&](bool answer) { adopted = answer; });
  late.scan(std::nullopt);
  rig.loop.run();
  EXPECT_EQ(adopted, false);
  EXPECT_EQ(ids(), std::vector<std::string>{"scanned"});
  EXPECT_FALSE(late.loadingSaved());
}

// Opening a disk page asks the file system nothing on the main thread: the scan's options (the
// project folders are looked for in the home), the scanner and the saved report are made on the
// queue, and what they give comes back to the main thread.
TEST_F(DiskModelTest, OptionsScannerAndSavedReportAreMadeOnTheQueue) {
  DiskModel& disk = make();
  rig.saved = reportOf({cleanItem("saved", C::system, 1)});
  rig.saved->categories = std::vector<C>(allCleanCategories.begin(), allCleanCategories.end());
  rig.saved->projectRoots = sortedRoots(DiskModel::scanOptions(DiskModel::Scope::all, std::nullopt));
  rig.saved->discoverProjectRoots = true;
  rig.saved->olderThanDays = 30;
  std::optional<bool> adopted;
  int changes = 0;
  // Counts notifications to the page, which needs one when loading begins and another when it
  // ends.
  disk.subscribe([&] { ++changes; });
  disk.loadSaved(std::nullopt, [&](bool answer) { adopted = answer; });
  // The loop has not run yet, so anything counted here would have been done inside the call
  // itself, on the main thread.
  EXPECT_EQ(rig.optionsMade, 0) << "the options were made on the main thread";
  EXPECT_EQ(rig.cacheReads, 0) << "the saved report was read on the main thread";
  EXPECT_TRUE(disk.loadingSaved());
  EXPECT_FALSE(adopted);
  rig.loop.run();
  EXPECT_EQ(rig.optionsMade, 1);
  EXPECT_EQ(rig.cacheReads, 1);
  EXPECT_EQ(adopted, true);
  EXPECT_FALSE(disk.loadingSaved());
  EXPECT_EQ(disk.selected(), std::set<std::string>{"saved"});
  EXPECT_GE(changes, 2) << "the page is told that the load began and how it ended";

  DiskModel& scanning = make();
  rig.prepare = [](testing::FakeScan& scan) { scan.final = reportOf({}); };
  scanning.scan(C::xcode);
  EXPECT_TRUE(scanning.scanning());
  // Still the 1 from the load above, since both models share the rig; a 2 here would mean that
  // scan() made the options itself.
  EXPECT_EQ(rig.optionsMade, 1) << "the options were made on the main thread";
  EXPECT_TRUE(rig.scans.empty()) << "the scanner was made on the main thread";
  rig.loop.run();
  ASSERT_EQ(rig.scans.size(), 1u);
  EXPECT_EQ(rig.scans[0]->options.categories, std::set<C>{C::xcode});
  EXPECT_FALSE(scanning.scanning());
}

TEST_F(DiskModelTest, AScanStartClearsTheResultsAndStreamsBatchesInReportOrder) {
  ScanReport old = reportOf({cleanItem("old", C::system, 1)});
  DiskModel& disk = make(old);
  disk.setScope(DiskModel::Scope::ai);
  // Going to another scope and back leaves the old report stale, which together with the exclusion
  // gives the start of the scan something to clear.
  disk.setScope(DiskModel::Scope::all);
  disk.setExcluded({{"old", {"p"}}});
  rig.prepare = [&](testing::FakeScan& scan) {
    scan.batches = {
        {cleanItem("projects-b", C::projects, 10), cleanItem("projects-a", C::projects, 10)},
        {cleanItem("sessions", C::aiSessions, 5, Safety::review), cleanItem("big", C::projects, 99)}};
    // Runs inside the scan, between its batches and its end. The nested run of the loop delivers
    // the batches to the model, so the checks see a partial report while the scan is still on.
    scan.midway = [&] {
      rig.loop.run();  // the batches reach the main thread before the scan ends
      EXPECT_TRUE(disk.scanning());
      // The batches are merged and sorted as a whole, not appended: sessions comes first by
      // category, then big with 99 bytes, then the two of 10 bytes in order of id.
      EXPECT_EQ(ids(), (std::vector<std::string>{"sessions", "big", "projects-a", "projects-b"}));
      // Streamed items are ticked as they arrive by the same rule as adopted ones, so the review
      // item stays unticked.
      EXPECT_EQ(disk.selected(), (std::set<std::string>{"big", "projects-a", "projects-b"}));
      // A partial report names no categories, since what it covers is known only when the scan
      // ends.
      EXPECT_FALSE(disk.report()->categories);
      EXPECT_EQ(disk.report()->language, "en");
      EXPECT_EQ(disk.progress(), "job of sessions");
    };
    scan.final = reportOf(scan.batches[0]);
  };
  disk.scan(std::nullopt);
  EXPECT_TRUE(disk.scanning());
  // All of this is true before the loop runs: the old report and its marks go at the start of the
  // scan, not when its results arrive.
  EXPECT_FALSE(disk.report() || disk.stale() || disk.resultsNeedRefresh() || disk.lastResult() ||
               disk.error());
  EXPECT_TRUE(disk.selected().empty());
  EXPECT_TRUE(disk.excluded().empty());
  EXPECT_EQ(disk.progress(), "starting…");
  EXPECT_EQ(rig.permissionRequests, 1);
  disk.scan(std::nullopt);
  rig.loop.run();
  ASSERT_EQ(rig.scans.size(), 1u) << "a second scan while one runs is ignored";
  EXPECT_FALSE(rig.scans[0]->options.lowPriority) << "the user's scan was lowered";
  EXPECT_FALSE(disk.scanning());
  EXPECT_FALSE(disk.scanner());
}

TEST_F(DiskModelTest, TheFinalReportKeepsTheUsersTicks) {
  DiskModel& disk = make();
  rig.prepare = [&](testing::FakeScan& scan) {
    scan.batches = {{cleanItem("unticked", C::devCaches, 10), cleanItem("kept", C::devCaches, 9),
                     cleanItem("vanishes", C::devCaches, 8), cleanItem("blocked-later", C::devCaches, 7)}};
    scan.midway = [&] {
      rig.loop.run();
      // Index 0 is the item meant because the report is sorted larger first within a category, and
      // 10 is the largest of the four sizes.
      disk.toggle(disk.report()->items[0]);  // the user unticks "unticked"
    };
    CleanItem blocked = cleanItem("blocked-later", C::devCaches, 7);
    blocked.blocked = "in use";
    // The final report is merged with the ticks item by item. "unticked" was seen before and stays
    // unticked, "kept" stays ticked, "blocked-later" loses its tick because it can no longer be
    // cleaned, "vanishes" drops out with its item. Of the two items not seen before, "new" is
    // ticked as safe and "new-review" is not.
    scan.final = reportOf({cleanItem("unticked", C::devCaches, 10), cleanItem("kept", C::devCaches, 9),
                           blocked, cleanItem("new", C::devCaches, 3),
                           cleanItem("new-review", C::devCaches, 3, Safety::review)});
    // Covers every category, which is why the report is not stale for the whole scope afterwards.
    scan.final.categories = std::vector<C>(allCleanCategories.begin(), allCleanCategories.end());
  };
  disk.scan(std::nullopt);
  rig.loop.run();
  EXPECT_EQ(disk.selected(), (std::set<std::string>{"kept", "new"}));
  EXPECT_EQ(disk.report()->items.size(), 5u);
  EXPECT_FALSE(disk.stale());
}

TEST_F(DiskModelTest, ACategoryScanLeavesTheWholeScopeStaleButCoversItsCategory) {
  DiskModel& disk = make();
  rig.prepare = [&](testing::FakeScan& scan) {
    // This check runs inside the scan, so it sees the options the model really passed on.
    EXPECT_EQ(scan.options.categories, std::set<C>{C::xcode});
    scan.final = reportOf({});
    scan.final.categories = std::vector<C>{C::xcode};
  };
  disk.scan(C::xcode);
  EXPECT_FALSE(disk.scopeNeedsRefresh(std::nullopt)) << "never while scanning";
  rig.loop.run();
  // The finished report covers xcode alone. That is less than the scope wants, so the whole is
  // stale, while the page of that category has what it needs and any other one still asks for a
  // scan.
  EXPECT_TRUE(disk.stale());
  EXPECT_TRUE(disk.scopeNeedsRefresh(std::nullopt));
  EXPECT_FALSE(disk.scopeNeedsRefresh(C::xcode));
  EXPECT_TRUE(disk.scopeNeedsRefresh(C::projects));
}

TEST_F(DiskModelTest, AStoppedScanEndsWithItsPartialReportAndNoNotification) {
  DiskModel& disk = make();
  rig.prepare = [&](testing::FakeScan& scan) {
    scan.batches = {{cleanItem("partial", C::devCaches, 10)}};
    scan.final = reportOf(scan.batches[0]);
    // Far above the three seconds from which a scan is announced, so its length is not what keeps
    // the notification away.
    scan.final.duration = 60;
    scan.midway = [&] {
      rig.loop.run();
      disk.stopScan();
      EXPECT_TRUE(disk.stopping());
      EXPECT_EQ(disk.progress(), "stopping…");
      disk.stopScan();  // the Stop control is disabled now; a second press changes nothing
    };
  };
  // Called before any scan exists; it must not leave a stopping state behind that the next scan
  // would inherit.
  disk.stopScan();
  EXPECT_FALSE(disk.stopping()) << "nothing to stop";
  disk.scan(std::nullopt);
  rig.loop.run();
  EXPECT_TRUE(rig.scans[0]->cancelled);
  EXPECT_FALSE(disk.scanning() || disk.stopping());
  EXPECT_FALSE(disk.scanner());
  EXPECT_TRUE(disk.report()->cancelled);
  EXPECT_EQ(disk.report()->items.size(), 1u);
  EXPECT_TRUE(rig.notifier.posted.empty());

  // Stop before the queue has made the scanner: it is cancelled as soon as it is made.
  DiskModel& early = make();
  rig.prepare = [](testing::FakeScan& scan) { scan.final = reportOf({cleanItem("partial", C::devCaches, 10)}); };
  early.scan(std::nullopt);
  // No scanner exists yet to be cancelled, so the model has to remember the request until the
  // queue has made one. The scan still ends in the normal way and delivers a report marked as
  // cancelled.
  early.stopScan();
  EXPECT_TRUE(early.stopping());
  rig.loop.run();
  // The rig keeps the scans of both models, so this model's scan is the one at index 1.
  ASSERT_EQ(rig.scans.size(), 2u);
  EXPECT_TRUE(rig.scans[1]->cancelled);
  EXPECT_FALSE(early.scanning() || early.stopping());
  EXPECT_TRUE(early.report()->cancelled);
}

TEST_F(DiskModelTest, OnlyALongScanOutOfSightIsAnnounced) {
  struct Case {
    const char* name;
    double duration;
    bool inFront;
    std::vector<CleanItem> items;
    std::optional<std::string> body;
  };
  // The limit is exclusive: 3.0 seconds are not announced and 3.1 are. An empty result is still
  // announced, with a text of its own, and in the last row 1.5 MB and 1.0 MB add up to 2.5 MB. A
  // row without a body expects no notification.
  const Case cases[] = {
      {"three seconds", 3.0, false, {}, std::nullopt},
      {"the app in front", 60, true, {}, std::nullopt},
      {"empty", 3.1, false, {}, "Nothing to clean."},
      {"two items",
       3.1,
       false,
       {cleanItem("a", C::devCaches, 1'500'000), cleanItem("b", C::system, 1'000'000)},
       "2.5 MB reclaimable in 2 items"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The notifier belongs to the rig and outlives each row's model, so earlier notifications
    // would be counted again.
    rig.notifier.posted.clear();
    rig.inFront = row.inFront;
    DiskModel& disk = make();
    rig.prepare = [&](testing::FakeScan& scan) {
      scan.final = reportOf(row.items);
      scan.final.duration = row.duration;
    };
    disk.scan(std::nullopt);
    rig.loop.run();
    ASSERT_EQ(rig.notifier.posted.size(), row.body ? 1u : 0u);
    // Nothing was posted for this row, so there is no first entry to look at.
    if (!row.body) continue;
    EXPECT_EQ(rig.notifier.posted[0].identifier, "ostrel.disk-scan");
    EXPECT_EQ(rig.notifier.posted[0].title, "Disk scan finished");
    EXPECT_EQ(rig.notifier.posted[0].body, *row.body);
  }
  // Duration and visibility would both allow the notification here, so only the missing identifier
  // can hold it back.
  rig.bundleIdentifier.reset();
  rig.inFront = false;
  rig.notifier.posted.clear();
  DiskModel& bare = make();
  rig.prepare = [&](testing::FakeScan& scan) { scan.final.duration = 60; };
  bare.scan(std::nullopt);
  rig.loop.run();
  EXPECT_TRUE(rig.notifier.posted.empty()) << "no bundle identifier";
}

TEST_F(DiskModelTest, LateBatchesOfAnEndedScanAreDropped) {
  DiskModel& disk = make();
  std::function<void(const std::vector<CleanItem>&)> keep;
  rig.prepare = [&](testing::FakeScan& scan) {
    scan.final = reportOf({cleanItem("final", C::system, 1)});
    // Takes a copy of the callback through which the scan reports items, so that the test can call
    // it after the scan has ended, like a worker that is slow to finish.
    scan.midway = [&] { keep = rig.scans.back()->onItems; };
  };
  disk.scan(std::nullopt);
  rig.loop.run();
  // The batch goes the usual way to the main thread and is dropped there, since its scan is no
  // longer the current one; otherwise "late" would appear beside the final item.
  keep({cleanItem("late", C::system, 5)});
  rig.loop.run();
  EXPECT_EQ(ids(), std::vector<std::string>{"final"});
}

TEST_F(DiskModelTest, ADestroyedModelTakesNothingFromItsScan) {
  DiskModel& disk = make();
  rig.prepare = [&](testing::FakeScan& scan) { scan.batches = {{cleanItem("x", C::system, 1)}}; };
  disk.scan(std::nullopt);
  // The worker is still queued at this point, so when the loop runs it must cope with the model
  // being gone, and its blocks must not touch the destroyed object.
  model.reset();
  rig.loop.run();  // the queued worker and its blocks find no model
  EXPECT_TRUE(rig.scans[0]->cancelled) << "a scan nobody will take is stopped";
}

TEST_F(DiskModelTest, SortingIsByCategoryThenLargerFirstThenId) {
  // The smallest item, s, comes first because category outranks size. Among the aiModels items c
  // leads with 9 bytes, and a and b tie at 5 and are put in order by id. z comes last, since
  // system is the last category.
  const auto sorted = DiskModel::sorted({cleanItem("z", C::system, 5), cleanItem("b", C::aiModels, 5),
                                         cleanItem("a", C::aiModels, 5), cleanItem("c", C::aiModels, 9),
                                         cleanItem("s", C::aiSessions, 1)});
  std::vector<std::string> order;
  for (const auto& item : sorted) order.push_back(item.id);
  EXPECT_EQ(order, (std::vector<std::string>{"s", "c", "a", "b", "z"}));
  // The first and the last position: with nine categories in a full scan, the positions run from 0
  // to 8.
  EXPECT_EQ(DiskModel::order(C::aiSessions), 0);
  EXPECT_EQ(DiskModel::order(C::system), 8);
}

}  // namespace
}  // namespace ostrel

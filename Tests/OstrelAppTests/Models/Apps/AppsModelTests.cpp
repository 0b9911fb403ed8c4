/*
 * Checks the model behind the apps page: loading and measuring, plans and ticks, uninstalls, and
 * the search for data left by apps that are gone. The model sends slow work to detached tasks and
 * takes the results in merges queued for the main thread. Fake tasks let a test run each side when
 * it chooses, and so put a newer load, a cancelled plan or the end of the model between a result
 * and its merge. The static rules are tested on plain values, and the last two tests use real
 * threads to check waiting and hand-over.
 */
#include "OstrelApp/Models/Apps/AppsModel.h"

#include "Support/AppsFakes.h"
#include "Support/LanguageScope.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace ostrel::testing {
namespace {

// Keeps the order of the list, so comparing its result checks the order of the apps as well as
// which ones are there.
std::vector<std::string> paths(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> out;
  for (const auto& app : apps) out.push_back(app.path);
  return out;
}

// Three apps are listed and two have measurements. Zoom has none on purpose, so a load can end
// with an app still unmeasured, and only Slack counts as running.
class AppsModelTest : public ::testing::Test {
 protected:
  AppsModelTest() {
    auto& u = world.uninstaller;
    u.listed = {arc, slack, zoom};
    u.measurements = {{arc.path, measuredApp(arc, 300)}, {slack.path, measuredApp(slack, 200)}};
    u.runningPaths = {slack.path};
  }
  AppsModel& model() { return *world.model; }

  // Declared first, so English is in force before the apps and the model are made.
  LanguageScope english{Language::english};
  InstalledApp arc = listedApp("Arc", "company.thebrowser.Browser");
  InstalledApp slack = listedApp("Slack", "com.tinyspeck.slackmacgap");
  InstalledApp zoom = listedApp("zoom.us", "us.zoom.xos");
  // The world already holds its model when the constructor body fills the fake uninstaller. That
  // is early enough, because nothing is listed until a test asks for a load.
  AppsModelWorld world;
};

TEST_F(AppsModelTest, ALoadPublishesTheListFirstThenEachMeasurementUntilItEnds) {
  int changes = 0;
  model().subscribe([&] { ++changes; });
  model().load(false);
  EXPECT_TRUE(model().loading());
  EXPECT_EQ(model().measured(), 0);
  EXPECT_TRUE(model().apps().empty());
  EXPECT_FALSE(model().measuring()) << "nothing listed yet, so nothing is being measured";

  world.tasks->runDetached();  // lists, measures two of three, queues every merge
  EXPECT_TRUE(model().apps().empty()) << "results reach the model only on the main thread";
  world.tasks->runMain();
  EXPECT_EQ(paths(model().apps()), (std::vector<std::string>{arc.path, slack.path, zoom.path}));
  EXPECT_EQ(model().running(), (std::set<std::string>{slack.path}));
  EXPECT_EQ(model().apps()[0].bytes, 300);
  EXPECT_EQ(model().apps()[2].bytes, 0) << "an app whose measurement never came stays unmeasured";
  EXPECT_EQ(model().measured(), 2);
  EXPECT_FALSE(model().loading());
  EXPECT_FALSE(model().measuring()) << "once the load ends the measuring part goes, measured or not";
  // Arc's 300 and Slack's 200; the unmeasured app adds nothing.
  EXPECT_EQ(model().totalBytes(), 500);
  // A lower bound, so further notifications do not break the test.
  EXPECT_GE(changes, 4);
}

TEST_F(AppsModelTest, MeasurementsArrivingWhileTheMainThreadIsBusyArePublishedOnce) {
  model().load(false);
  world.tasks->runDetached();
  EXPECT_EQ(world.tasks->pendingMain(), 3u) << "the list, one merge of both measurements, the end";
  // Runs only the list's merge. Subscribing after it keeps that change out of the count below.
  world.tasks->runMain(1);
  int changes = 0;
  model().subscribe([&] { ++changes; });
  // The second queued piece carries both measurements, so measured() goes from 0 to 2 with a
  // single notification.
  world.tasks->runMain(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(model().measured(), 2);
  EXPECT_EQ(model().apps()[1].bytes, 200);
}

// The page shown again lists the apps again, without measuring them; an app installed since (an
// AppImage downloaded while the page was away) brings a whole load, so that it is listed and
// measured beside the others.
TEST_F(AppsModelTest, LoadIfEmptyListsAgainAndAnAppInstalledSinceBringsALoad) {
  model().load(true);
  model().load(true);
  EXPECT_EQ(world.tasks->pendingDetached(), 1u) << "the second call found a load running";
  world.tasks->run();
  // The list is no longer empty and no load is running, so this call asks for a listing alone.
  model().load(true);
  world.tasks->run();
  EXPECT_EQ(world.uninstaller.listings, 2) << "listed again";
  // The fake keeps one token for each measuring pass, so the number of tokens tells how often apps
  // were measured.
  EXPECT_EQ(world.uninstaller.tokens.size(), 1u) << "nothing measured again";
  EXPECT_EQ(model().apps()[0].bytes, 300);

  const InstalledApp image = listedApp("Krita");
  // Krita goes between Arc and Slack, so its size is expected at index 1 and the order shown must
  // follow the new listing.
  world.uninstaller.listed = {arc, image, slack, zoom};
  world.uninstaller.measurements.emplace(image.path, measuredApp(image, 70));
  model().load(true);
  // The new listing holds a path the model does not know, which brings on the whole load. Running
  // until nothing is left carries the test through both.
  world.tasks->run();
  EXPECT_EQ(paths(model().apps()), (std::vector<std::string>{arc.path, image.path, slack.path, zoom.path}));
  EXPECT_EQ(model().apps()[1].bytes, 70);
  EXPECT_EQ(model().apps()[0].bytes, 300);
  EXPECT_FALSE(model().loading());
}

TEST_F(AppsModelTest, ANewerLoadSupersedesTheRunningOneEntirely) {
  model().load(false);
  world.tasks->runDetached();  // the first load's list, measurements and end are queued
  // Held here so that the token can still be asked after the second load has replaced it in the
  // model.
  auto first = world.uninstaller.tokens.at(0);

  // The first load's three apps are already in its queued merge, so changing the fake now affects
  // only the second load.
  world.uninstaller.listed = {zoom};
  world.uninstaller.measurements = {{zoom.path, measuredApp(zoom, 50)}};
  model().load(false);
  EXPECT_TRUE(first->isCancelled()) << "the superseded load's token is cancelled";
  EXPECT_EQ(model().measured(), 0);

  // The second load's detached work has not run yet, so whatever showed up after this could only
  // come from the first load.
  world.tasks->runMain();  // the first load's merges arrive late
  EXPECT_TRUE(model().apps().empty()) << "a superseded list never shows";
  EXPECT_TRUE(model().loading()) << "a superseded end does not end the newer load";

  world.tasks->run();
  EXPECT_EQ(paths(model().apps()), std::vector<std::string>{zoom.path});
  EXPECT_EQ(model().measured(), 1);
  EXPECT_FALSE(model().loading());
}

TEST_F(AppsModelTest, WhileAReloadListsMeasuringComparesTheResetCountWithTheOldList) {
  model().load(false);
  world.tasks->run();
  model().load(false);
  EXPECT_EQ(model().apps().size(), 3u) << "the old list stays until the new one arrives";
  EXPECT_EQ(model().measured(), 0);
  // 0 measured against the 3 apps of the old list. On a first load the list is still empty, which
  // is why measuring() is false there.
  EXPECT_TRUE(model().measuring());
}

TEST_F(AppsModelTest, AMeasuredAppThatLeftTheListIsDroppedAndNotCounted) {
  // Arc is uninstalled after the list shows and before its measurement arrives.
  world.uninstaller.uninstallResult.removed = {arc.path};
  // The hook runs inside the load's measuring step, so the whole uninstall below starts and
  // finishes while that load is still under way.
  world.uninstaller.whileMeasuring = [this] {
    world.tasks->runMain();  // the list shows
    UninstallPlan plan;
    plan.app = arc;
    plan.paths = {arc.path};
    model().uninstall(plan);
    world.tasks->run();
  };
  model().load(false);
  world.tasks->run();
  EXPECT_EQ(paths(model().apps()), (std::vector<std::string>{slack.path, zoom.path}));
  // Arc's 300 bytes still arrive, but find no entry to go to. Counting them would give 2 measured
  // apps, one of them not in the list.
  EXPECT_EQ(model().measured(), 1) << "only Slack's measurement counts";
  EXPECT_FALSE(model().loading()) << "the load still ends when measuring returns";
}

TEST_F(AppsModelTest, AReviewPublishesThePlanRefusedOrNotAndEndsPlanning) {
  // Returns a refused plan, to show that the model publishes it with its reason instead of
  // dropping it.
  world.uninstaller.planFor = [](const InstalledApp& app) {
    UninstallPlan plan;
    plan.app = app;
    plan.paths = {app.path};
    plan.blocked = app.name + " is running; quit it first";
    return plan;
  };
  model().review(slack);
  EXPECT_EQ(model().planning(), slack.path);
  EXPECT_FALSE(model().plan());
  // The clock moves after the review is asked for and again once the plan has arrived. So
  // planMade() can match only the time the plan was made, neither the earlier request nor the
  // later 1'700'009'000.
  const Date made = dateFromSeconds(1'700'000'600);
  world.clock = made;
  world.tasks->run();
  world.clock = dateFromSeconds(1'700'009'000);
  EXPECT_FALSE(model().planning());
  ASSERT_TRUE(model().plan());
  EXPECT_EQ(model().plan()->blocked, "Slack is running; quit it first");
  EXPECT_EQ(model().planMade(), made) << "the ages its confirmation shows stay as of then";
}

// Ticking what a plan leaves in place has the uninstaller plan again with every tick; a plan asked
// for ticks since changed, or for a plan dismissed or replaced, is dropped.
TEST_F(AppsModelTest, TickingALeftoverPlansAgainAndKeepsOnlyTheLastPlanAsked) {
  // One leftover known only by its name and one marked as personal. Neither is in a plan unless it
  // is ticked.
  const AppLeftover named{"/Users/me/.config/Arc", 4'000, std::nullopt, Evidence::Named{}};
  const AppLeftover personal{"/Users/me/Mail/Arc", 9'000, std::nullopt, Evidence::Personal{}};
  world.uninstaller.measurements = {{arc.path, measuredApp(arc, 300, {named, personal})}};
  // The plan takes what was ticked when it was asked for.
  auto& asked = world.uninstaller.ticksAsked;
  // asked.back() is the set of ticks given with the plan being made, so the paths returned show
  // which request a plan belongs to.
  world.uninstaller.planFor = [&asked](const InstalledApp& app) {
    UninstallPlan plan;
    plan.app = app;
    plan.paths = {app.path};
    for (const auto& leftover : app.leftovers)
      if (asked.back().count(leftover.path) != 0) plan.paths.push_back(leftover.path);
    return plan;
  };
  model().load(false);
  world.tasks->run();
  // Without a plan there is nothing for a tick to change: it is not remembered, and no work is
  // queued.
  model().tick(named.path, true);
  EXPECT_TRUE(model().ticked().empty()) << "nothing to tick without a plan";
  EXPECT_EQ(world.tasks->pendingDetached(), 0u);

  model().review(model().apps()[0]);
  world.tasks->run();
  ASSERT_TRUE(model().plan());
  EXPECT_EQ(model().plan()->paths, std::vector<std::string>{arc.path});

  // Three calls, but the second changes nothing, so two plans are asked for: one with the first
  // tick alone and one with both.
  model().tick(named.path, true);
  model().tick(named.path, true);  // no change: no plan asked
  model().tick(personal.path, true);
  EXPECT_EQ(model().ticked(), (std::set<std::string>{named.path, personal.path})) << "shown at once";
  EXPECT_EQ(model().plan()->paths, std::vector<std::string>{arc.path}) << "until the new plan arrives";
  // Makes both plans and queues both merges, so each can be let through separately.
  world.tasks->runDetached();
  world.tasks->runMain(1);  // the plan for the first tick alone comes first: dropped
  EXPECT_EQ(model().plan()->paths, std::vector<std::string>{arc.path});
  world.tasks->runMain();
  EXPECT_EQ(model().plan()->paths, (std::vector<std::string>{arc.path, named.path, personal.path}));
  // One entry for each plan made: the review's with no ticks, then the first tick's, then the one
  // with both. The repeated tick left no entry.
  EXPECT_EQ(asked, (std::vector<std::set<std::string>>{{}, {named.path}, {named.path, personal.path}}));

  model().tick(personal.path, false);
  // Clearing the plan also clears the ticks, and the plan for the untick is still waiting to be
  // made.
  model().setPlan(std::nullopt);  // cancelled before the plan for the untick arrives
  EXPECT_TRUE(model().ticked().empty());
  world.tasks->run();
  EXPECT_FALSE(model().plan()) << "a plan asked before the sheet was dismissed does not open it again";

  // The same app is reviewed again, so ticks kept from the dismissed plan would show up here.
  model().review(model().apps()[0]);
  world.tasks->run();
  EXPECT_TRUE(model().ticked().empty());
  EXPECT_EQ(asked.back(), std::set<std::string>{}) << "a new plan starts with nothing ticked";
  EXPECT_EQ(model().plan()->paths, std::vector<std::string>{arc.path});
}

// A review and each tick hand the plan, on its worker, the model's own list of every app rather
// than a copy of it; a measurement merged while a plan still reads the list leaves that plan's
// list as it was asked for, and the model's list takes it.
TEST_F(AppsModelTest, PlansReadTheModelsListWithoutACopy) {
  const AppLeftover named{"/Users/me/.config/Arc", 4'000, std::nullopt, Evidence::Named{}};
  world.uninstaller.measurements = {{arc.path, measuredApp(arc, 300, {named})}};
  model().load(false);
  world.tasks->run();
  // A reference to the fake's record, so the plans made below appear in it. It holds the address
  // of the list each plan was given, and an equal address means no copy was made.
  const auto& planned = world.uninstaller.listsPlanned;
  model().review(model().apps()[0]);
  world.tasks->run();
  model().tick(named.path, true);
  world.tasks->run();
  ASSERT_EQ(planned.size(), 2u);
  EXPECT_EQ(planned[0], &model().apps()) << "the review's plan";
  EXPECT_EQ(planned[1], &model().apps()) << "the tick's plan";

  // A load lists the apps again; Slack's measurement is merged before the review's plan runs.
  world.uninstaller.measurements = {{slack.path, measuredApp(slack, 200)}};
  model().load(false);
  world.tasks->runDetached();  // lists, measures Slack, queues the list and the merge
  world.tasks->runMain(1);     // the list, unmeasured
  ASSERT_EQ(paths(model().apps()), (std::vector<std::string>{arc.path, slack.path, zoom.path}));
  // Asked for while every app in the list still has 0 bytes. The plan itself waits as detached
  // work.
  model().review(model().apps()[0]);
  // Writes Slack's 200 bytes while the waiting plan still holds the list. The model must not write
  // into the list that plan will read, or the plan would see sizes change under it.
  world.tasks->runMain();  // the merge, while the plan waits for its worker
  EXPECT_EQ(model().apps()[1].bytes, 200);
  world.tasks->run();
  // Two plans from the first half of the test and this one.
  ASSERT_EQ(world.uninstaller.bytesPlanned.size(), 3u);
  // Three zeros, although the model's own list has Slack at 200 by now.
  EXPECT_EQ(world.uninstaller.bytesPlanned[2], (std::vector<std::int64_t>{0, 0, 0}))
      << "the list as it was when the review asked";
  EXPECT_EQ(model().apps()[1].bytes, 200);
}

// A list made in one language is listed again for its texts when the page asks for it in another,
// without measuring again; a load started meanwhile supersedes that listing.
TEST_F(AppsModelTest, AListMadeInAnotherLanguageIsListedAgainForItsTextsAndKeepsItsMeasurements) {
  model().load(false);
  world.tasks->run();

  // Only the texts differ. The paths stay the same, and by them a new text finds the app whose
  // measurements are kept.
  InstalledApp arcChinese = arc, zoomChinese = zoom;
  arcChinese.name = "弧形浏览器";
  zoomChinese.protection = "由系统软件包提供";
  world.uninstaller.listed = {zoomChinese, arcChinese};  // Slack no longer listed
  LanguageScope chinese(Language::simplifiedChinese);
  model().load(true);
  // Listing for the texts is not a load, so the page does not go back to showing one.
  EXPECT_FALSE(model().loading());
  world.tasks->run();
  EXPECT_EQ(world.uninstaller.listings, 2);
  EXPECT_EQ(world.uninstaller.tokens.size(), 1u) << "nothing measured again";
  EXPECT_EQ(paths(model().apps()), (std::vector<std::string>{zoom.path, arc.path, slack.path}))
      << "the listing's order; what it lacks stays at the end";
  EXPECT_EQ(model().apps()[1].name, "弧形浏览器");
  EXPECT_EQ(model().apps()[1].bytes, 300) << "measured sizes stay";
  EXPECT_EQ(model().apps()[0].protection, "由系统软件包提供");
  // Arc and Slack were measured in the first load, and both are still in the list.
  EXPECT_EQ(model().measured(), 2);

  // Back in English while a new load lists: that load is in English; the late listing is dropped.
  LanguageScope english(Language::english);
  // The list was last worded in Chinese, so this asks for another listing. Its result is left
  // waiting in the main queue.
  model().load(true);
  world.tasks->runDetached();
  world.uninstaller.listed = {slack};
  // The load starts with that result still queued. If the late listing were merged, apps other
  // than Slack could come back.
  model().load(false);
  world.tasks->run();
  EXPECT_EQ(paths(model().apps()), std::vector<std::string>{slack.path});

  // A language changed while a load runs words the list again once the load ends.
  model().load(false);
  {
    LanguageScope chineseAgain(Language::simplifiedChinese);
    world.tasks->run();
    // The listings so far: the first load, the Chinese wording, the English one that was dropped,
    // the load of Slack alone, the last load, and the wording that follows it, which makes 6.
    EXPECT_EQ(world.uninstaller.listings, 6);
  }
}

TEST_F(AppsModelTest, AnUninstallClosesThePlanWorksThenReportsAndKeepsARefusedAppWithoutItsMovedFiles) {
  TempHome temp;  // the refused bundle still exists on disk
  std::string bundle = (temp.path() / "Slack.app").string();
  std::filesystem::create_directories(bundle);
  InstalledApp app(bundle, "Slack", "com.tinyspeck.slackmacgap");
  app.bytes = 1000;
  app.leftovers = {{"/Users/me/Library/Caches/com.tinyspeck.slackmacgap", 4000},
                   {"/Users/me/Library/Logs/Slack", 500}};
  // With no measurements given, the sizes below are the ones that came with the listing.
  world.uninstaller.listed = {app, zoom};
  world.uninstaller.measurements = {};
  model().load(false);
  world.tasks->run();

  // A partial uninstall: the log file moved with its 500 bytes, while the bundle itself was
  // refused.
  world.uninstaller.uninstallResult.removed = {"/Users/me/Library/Logs/Slack"};
  world.uninstaller.uninstallResult.bytes = 500;
  world.uninstaller.uninstallResult.failed = {{bundle, "Slack is running; quit it first"}};
  UninstallPlan plan;
  plan.app = app;
  plan.paths = {bundle, "/Users/me/Library/Logs/Slack"};
  // The plan is set first, so that the check after uninstall() can see it close before any
  // detached work has run.
  model().setPlan(plan);
  model().uninstall(plan);
  EXPECT_FALSE(model().plan());
  EXPECT_TRUE(model().working());
  world.tasks->run();
  EXPECT_FALSE(model().working());
  ASSERT_EQ(world.uninstaller.uninstalled.size(), 1u);
  EXPECT_EQ(model().outcome(), "Moved 500 B to the Trash (empty it to get the space back)\nNot moved:\n" +
                                   bundle + ": Slack is running; quit it first");
  {
    LanguageScope chinese(Language::simplifiedChinese);
    // The same outcome is worded anew on each call. The reason for the failure stays in English,
    // because it is text the uninstaller returned.
    EXPECT_EQ(model().outcome(), "已将 500 B 移到回收站（清空回收站后才能收回空间）\n未移动：\n" + bundle +
                                     ": Slack is running; quit it first")
        << "the outcome shown follows a change of language";
  }
  // The bundle was not moved and still exists, so its app stays listed beside zoom.
  ASSERT_EQ(model().apps().size(), 2u);
  EXPECT_EQ(model().apps()[0].bytes, 1000) << "sizes are not measured again";
  // Only the leftover that moved is taken off the app; the Caches entry, which was not in the
  // plan, stays.
  ASSERT_EQ(model().apps()[0].leftovers.size(), 1u);
  EXPECT_EQ(model().apps()[0].leftovers[0].path, "/Users/me/Library/Caches/com.tinyspeck.slackmacgap");
}

// Whether an uninstalled app's bundle is still on the disk is read on the uninstall's thread: the
// main thread's merge takes that answer and reads nothing itself (a folder gone since stays listed
// until the next load).
TEST_F(AppsModelTest, AnUninstallReadsTheDiskOnItsOwnThreadNotInTheMerge) {
  TempHome temp;
  const std::string kept = (temp.path() / "Kept.app").string();
  // Listed but never created, so the uninstall's thread finds nothing at this path.
  const std::string vanished = (temp.path() / "Vanished.app").string();
  std::filesystem::create_directories(kept);
  world.uninstaller.listed = {InstalledApp(kept, "Kept"), InstalledApp(vanished, "Vanished"), zoom};
  world.uninstaller.measurements = {};
  model().load(false);
  world.tasks->run();
  world.uninstaller.uninstallResult.failed = {{"/x", "in use"}};  // nothing moved; every app still installed

  // The first case has no folder at any time and leaves the list. The second has one when the
  // uninstall looks and none at the merge, so it would leave the list too if the merge read the
  // disk.
  for (const auto& [path, listed] : {std::pair{vanished, false}, std::pair{kept, true}}) {
    SCOPED_TRACE(path);
    UninstallPlan plan;
    // The name differs from the listed one on purpose: the app is found in the list by its path.
    plan.app = InstalledApp(path, "App");
    plan.paths = {path};
    model().uninstall(plan);
    world.tasks->runDetached();
    std::filesystem::remove_all(path);  // after the uninstall's thread looked, before the merge
    world.tasks->runMain();
    const auto now = paths(model().apps());
    EXPECT_EQ(std::find(now.begin(), now.end(), path) != now.end(), listed)
        << (listed ? "there when the uninstall looked" : "gone when the uninstall looked");
  }
}

TEST(AppsModelRules, SummaryOfRemovals) {
  LanguageScope english(Language::english);
  const std::string home = "/Users/me";
  // Builds one removal's result; without a map of failures, everything asked for was moved.
  auto result = [](std::vector<std::string> removed, std::int64_t bytes,
                   std::map<std::string, std::string> failed = {}) {
    CleanResult r;
    r.removed = std::move(removed);
    r.bytes = bytes;
    r.failed = std::move(failed);
    return r;
  };
  // flatpak deleted the first path itself.
  auto flatpak = [&](std::vector<std::string> removed, std::int64_t bytes) {
    CleanResult r = result(removed, bytes);
    r.deleted = {removed.front()};
    return r;
  };
  // A map sorts by key, so the failures come as f1 to f8. The summary names six of them and counts
  // the other 8 - 6 = 2.
  std::map<std::string, std::string> eight;
  for (int i = 1; i <= 8; ++i) eight["/Users/me/Library/f" + std::to_string(i)] = "in use";
  // Sizes use decimal units: 1500 bytes read as 1.5 KB, and 1000 + 2000 over two results as 3.0
  // KB. The tilde replaces the home only before a slash, so /Users/meX/file keeps its full path.
  // When every path was deleted by flatpak, the text says the app was uninstalled and mentions no
  // move.
  struct Case {
    const char* name;
    std::vector<CleanResult> results;
    std::string expected;
  } cases[] = {
      {"one result without failures",
       {result({"/Applications/A.app"}, 1500)},
       "Moved 1.5 KB to the Trash (empty it to get the space back)"},
      {"an empty folder moved still says what moved",
       {result({"/Users/me/Library/Empty"}, 0)},
       "Moved 0 B to the Trash (empty it to get the space back)"},
      {"totals add up over results, home paths get a tilde, others stay",
       {result({"/x"}, 1000, {{"/Users/me/Library/Prefs", "changed"}}),
        result({"/y"}, 2000, {{"/Applications/B.app", "a running executable uses this location"}})},
       "Moved 3.0 KB to the Trash (empty it to get the space back)\nNot moved:\n~/Library/Prefs: changed\n"
       "/Applications/B.app: a running executable uses this location"},
      {"the home folder itself and a look-alike stay as they are",
       {result({"/x"}, 1, {{"/Users/me", "no"}, {"/Users/meX/file", "no"}})},
       "Moved 1 B to the Trash (empty it to get the space back)\nNot moved:\n/Users/me: no\n/Users/meX/file: "
       "no"},
      {"nothing moved is not a move of 0 B",
       {result({}, 0, {{"/Applications/A.app", "A is running; quit it first"}})},
       "Not moved:\n/Applications/A.app: A is running; quit it first"},
      {"nothing moved and nothing failed", {result({}, 0)}, "Nothing to remove."},
      {"what flatpak deleted is no move to the Trash",
       {flatpak({"/Users/me/.local/share/flatpak/app/org.a.A", "/Users/me/.var/app/org.a.A"}, 45'000)},
       "Moved 45.0 KB to the Trash (empty it to get the space back)"},
      {"a Flatpak removed without files of its own",
       {flatpak({"/Users/me/.local/share/flatpak/app/org.a.A"}, 0)},
       "Uninstalled; nothing needed to go to the Trash."},
      {"eight failures: six named, the rest counted",
       {result({"/x"}, 10, eight)},
       "Moved 10 B to the Trash (empty it to get the space back)\nNot moved:\n~/Library/f1: in use\n"
       "~/Library/f2: in use\n~/Library/f3: in use\n~/Library/f4: in use\n~/Library/f5: in use\n"
       "~/Library/f6: in use\n… and 2 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The home is passed in, so the shortened paths do not depend on the machine the test runs on.
    EXPECT_EQ(AppsModel::summary(c.results, home), c.expected);
  }
}

TEST(AppsModelRules, TheListAfterAnUninstall) {
  TempHome temp;
  std::string present = (temp.path() / "Present.app").string();
  std::filesystem::create_directories(present);
  std::string gone = (temp.path() / "Gone.app").string();
  InstalledApp kept(present, "Present");
  kept.bytes = 77;
  kept.leftovers = {{"/h/a", 1}, {"/h/b", 2}};
  InstalledApp vanished(gone, "Gone");
  InstalledApp other("/Applications/Other.app", "Other");
  std::vector<InstalledApp> apps{kept, vanished, other};

  // The bundle is among the removed paths, so the app goes even though the last argument says it
  // is still installed.
  auto removedBundle = AppsModel::afterUninstall(apps, present, {present, "/h/a"}, true);
  EXPECT_EQ(paths(removedBundle), (std::vector<std::string>{gone, other.path}));

  // Its entries moved, a home program's folder that stays is no installed app.
  auto folderStays = AppsModel::afterUninstall(apps, present, {"/h/a"}, false);
  EXPECT_EQ(paths(folderStays), (std::vector<std::string>{gone, other.path}));

  // Not removed and still installed: the app keeps its place and its 77 bytes, and loses only the
  // leftover that moved.
  auto refused = AppsModel::afterUninstall(apps, present, {"/h/a"}, true);
  ASSERT_EQ(paths(refused), paths(apps));
  EXPECT_EQ(refused[0].bytes, 77);
  ASSERT_EQ(refused[0].leftovers.size(), 1u);
  EXPECT_EQ(refused[0].leftovers[0].path, "/h/b");
  // An app the uninstall was not about passes through unchanged, although its own path does not
  // exist either.
  EXPECT_EQ(refused[1], vanished);
}

TEST(AppsModelRules, TheLeftoversAfterARemoval) {
  std::vector<OrphanData> groups{{"com.a.app", {{"/h/a1", 1}, {"/h/a2", 2}}},
                                 {"com.b.app", {{"/h/b1", 1}}},
                                 {"com.c.app", {{"/h/c1", 1}, {"/h/c2", 1}, {"/h/c3", 1}}}};
  // Both items of the first group are gone, so the group goes with them. The second was not
  // touched, and the third loses its middle item and keeps the order of the rest.
  auto after = AppsModel::afterRemoval(groups, {"/h/a1", "/h/a2", "/h/c2"});
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].bundleID, "com.b.app");
  EXPECT_EQ(after[1].bundleID, "com.c.app");
  ASSERT_EQ(after[1].items.size(), 2u);
  EXPECT_EQ(after[1].items[0].path, "/h/c1");
  EXPECT_EQ(after[1].items[1].path, "/h/c3");
}

TEST_F(AppsModelTest, ALeftoversScanRunsOnceAtATimeAndKeepsOnlyTicksItFindsAgain) {
  world.uninstaller.search.groups = {{"com.a.app", {{"/Users/me/Library/a", 2'000'000}}},
                                     {"com.b.app", {{"/Users/me/Library/b", 1'500'000}}}};
  model().scanOrphans();
  // Ignored while the first scan runs, which is why only one piece of work is pending.
  model().scanOrphans();
  EXPECT_TRUE(model().scanningOrphans());
  EXPECT_EQ(world.tasks->pendingDetached(), 1u);
  world.tasks->run();
  ASSERT_TRUE(model().orphans());
  EXPECT_EQ(model().orphans()->size(), 2u);
  EXPECT_FALSE(model().scanningOrphans());
  // The search is given the time of the model's clock, not the system's.
  EXPECT_EQ(world.uninstaller.searchedAt, std::vector<Date>{world.clock});

  model().setSelectedOrphans({"com.a.app", "com.b.app"});
  world.uninstaller.search.groups = {{"com.b.app", {{"/Users/me/Library/b", 1'500'000}}}};
  // A search can bring groups and a failure together, and the model publishes both.
  world.uninstaller.search.spotlightFailure = "Spotlight could not be asked: mdfind not found";
  // Moves the clock so that the second search's time can be told from the first's.
  world.clock += std::chrono::seconds(60);
  model().scanOrphans();
  EXPECT_EQ(model().orphans()->size(), 2u) << "the previous result stays during a new scan";
  world.tasks->run();
  // The first group was not found again, so its tick goes. Kept, it would select something the
  // page no longer shows.
  EXPECT_EQ(model().selectedOrphans(), std::set<std::string>{"com.b.app"});
  EXPECT_EQ(model().orphansFailure(), "Spotlight could not be asked: mdfind not found");
  EXPECT_EQ(world.uninstaller.searchedAt.back(), world.clock);
}

TEST_F(AppsModelTest, ARemovalOfLeftoversMovesThePickedGroupsAndEmptiesTheSelection) {
  world.uninstaller.search.groups = {
      {"com.a.app", {{"/Users/me/Library/a", 2'000'000}}},
      {"com.b.app", {{"/Users/me/Library/b1", 1'000'000}, {"/Users/me/Library/b2", 1}}},
      {"com.c.app", {{"/Users/me/Library/c", 1'000'000}}}};
  model().scanOrphans();
  world.tasks->run();

  model().removeOrphans();
  // An ID that is ticked but not listed counts as nothing picked, just like the empty selection
  // before it.
  model().setSelectedOrphans({"com.gone.app"});
  model().removeOrphans();
  EXPECT_FALSE(model().working()) << "nothing ticked that is listed: nothing happens";
  EXPECT_EQ(world.tasks->pendingDetached(), 0u);

  model().setSelectedOrphans({"com.c.app", "com.b.app"});
  // Of this group one item moved and one was refused, so the group has to stay with the refused
  // item alone.
  CleanResult b;
  b.removed = {"/Users/me/Library/b1"};
  b.bytes = 1'000'000;
  b.failed = {{"/Users/me/Library/b2", "a running executable uses this location"}};
  CleanResult c;
  // The whole group was refused, so the failure is recorded under its ID and not under a path.
  c.failed = {{"com.c.app", "no longer looks left behind: an app uses it again, or it changed"}};
  world.uninstaller.removal = {b, c};
  model().removeOrphans();
  EXPECT_TRUE(model().working());
  world.tasks->run();
  ASSERT_EQ(world.uninstaller.removed.size(), 1u);
  ASSERT_EQ(world.uninstaller.removed[0].size(), 2u);
  EXPECT_EQ(world.uninstaller.removed[0][0].bundleID, "com.b.app") << "picked groups go in list order";
  EXPECT_TRUE(model().selectedOrphans().empty());
  EXPECT_FALSE(model().working());
  // All three groups remain: one was not picked, one still has an item, and one was refused.
  ASSERT_EQ(model().orphans()->size(), 3u);
  EXPECT_EQ(model().orphans()->at(1).items.size(), 1u) << "the item not moved stays listed";
  // The 1'000'000 bytes moved read as 1.0 MB. The path in the home gets a tilde, while the ID is
  // shown as it is.
  EXPECT_EQ(model().outcome(),
            "Moved 1.0 MB to the Trash (empty it to get the space back)\nNot moved:\n"
            "~/Library/b2: a running executable uses this location\n"
            "com.c.app: no longer looks left behind: an app uses it again, or it changed");
}

TEST_F(AppsModelTest, ResultsArrivingAfterTheModelIsGoneAreDropped) {
  model().load(false);
  model().review(arc);
  model().scanOrphans();
  // Leaves the results of the load, the review and the scan queued, so that all three kinds of
  // merge meet a model that is gone.
  world.tasks->runDetached();
  // Taken before the reset, because the test needs to see the token cancelled by the model's end.
  auto token = world.uninstaller.tokens.at(0);
  world.model.reset();
  EXPECT_TRUE(token->isCancelled()) << "a measurement under way stops early";
  world.tasks->runMain();  // the merges find no model and touch nothing
}

TEST_F(AppsModelTest, AModelGoneWhileItsLoadStillMeasuresIsNotTouchedByTheLoad) {
  // The measurement goes on after the model went (quitting while the list loads) and hands
  // back its apps: the load must not read the model to post them.
  world.uninstaller.whileMeasuring = [this] { world.model.reset(); };
  world.model->load(false);
  // Queued behind the load, so this search starts only when the model no longer exists.
  world.model->scanOrphans();
  world.tasks->run();
  EXPECT_EQ(world.model, nullptr);
  EXPECT_TRUE(world.uninstaller.tokens.at(0)->isCancelled());
}

// Background work on threads of its own, joined when the test says; main-thread work queued
// for the test to drain.
class JoinedThreads : public BackgroundTasks {
 public:
  // Destroying a std::thread that is still joinable ends the program, so whatever the test did not
  // join is joined here.
  ~JoinedThreads() override { join(); }
  // threads_ is not guarded by the mutex, so detached() and join() are for one thread at a time;
  // only onMain() is meant to be called from the workers.
  void detached(std::function<void()> work) override { threads_.emplace_back(std::move(work)); }
  void onMain(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    main_.push_back(std::move(work));
  }
  void join() {
    // Joined threads stay in the vector and are skipped next time, so a test may call join()
    // before the destructor does.
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }
  // Runs the main-thread work queued so far; how much there was.
  std::size_t runMain() {
    std::vector<std::function<void()>> queued;
    {
      std::lock_guard lock(mutex_);
      // The queue is emptied under the lock and run outside it. Work that posts more work would
      // otherwise wait for a lock its own thread holds, and what it posts is left for the next
      // call.
      queued.swap(main_);
    }
    for (auto& work : queued) work();
    // A count of 0 tells a polling loop that nothing was waiting, so it can yield.
    return queued.size();
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<std::function<void()>> main_;
};

// Blocks until `token` is cancelled; the bound only ends a hang.
bool awaitCancel(const ScanCancellation& token) {
  auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!token.isCancelled() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  // Asks the token once more instead of returning true, so running into the bound gives false and
  // fails the test.
  return token.isCancelled();
}

// Both jobs block until they are cancelled, so destroying the model can return in good time only
// if it cancels them, and the flags show whether it also waited.
TEST(AppsModelQuit, GoingStopsTheLoadAndTheLeftoversSearchAndWaitsForTheirThreads) {
  auto tasks = std::make_shared<JoinedThreads>();
  FakeUninstaller fake;
  AppsActions actions = fake.actions();
  InstalledApp arc = listedApp("Arc", "company.thebrowser.Browser");
  // Captures the app by value, because the function runs on a worker thread.
  actions.installed = [arc](const std::string&) { return std::vector<InstalledApp>{arc}; };
  actions.running = [](const std::vector<InstalledApp>&) { return std::set<std::string>{}; };
  // Each job sets its promise once it has started. A second set_value() would throw, so each job
  // may run only once.
  std::promise<void> measuring, searching;
  // Written on the workers and read by the test's thread, hence atomic.
  std::atomic<bool> measureCancelled{false}, measureReturned{false};
  std::atomic<bool> searchCancelled{false}, searchReturned{false};
  actions.measure = [&](const std::vector<InstalledApp>& apps, const std::string&,
                        std::shared_ptr<ScanCancellation> token, std::function<void(const InstalledApp&)> each) {
    measuring.set_value();
    measureCancelled = awaitCancel(*token);
    each(measuredApp(apps.at(0), 10));  // the walk cut short still hands its app back
    measureReturned = true;
  };
  actions.orphans = [&](const std::string&, Date, std::shared_ptr<ScanCancellation> token) {
    searching.set_value();
    searchCancelled = awaitCancel(*token);
    searchReturned = true;
    return OrphanSearch{};
  };
  auto model = std::make_unique<AppsModel>(
      AppsModel::Parts{tasks, actions, "/Users/me", [] { return dateFromSeconds(1'700'000'000); }});
  model->load(false);
  model->scanOrphans();
  // Without these waits the model could be gone before either job had started, and nothing would
  // have been cut short.
  measuring.get_future().wait();
  searching.get_future().wait();

  model.reset();
  // Read before tasks->join(), so only the model's own waiting can have made these flags true.
  EXPECT_TRUE(measureReturned) << "the model waited for its measuring thread";
  EXPECT_TRUE(searchReturned) << "and for its leftovers search";
  EXPECT_TRUE(measureCancelled);
  EXPECT_TRUE(searchCancelled);
  // Joined before draining, so everything the workers post is in the queue by then.
  tasks->join();
  // At least one merge from the load and one from the search.
  EXPECT_GE(tasks->runMain(), 2u) << "what they posted finds no model and does nothing";
}

// Apps measured on several threads at once all reach the model, and the main thread merges what
// was handed over while a measuring thread has stopped in the middle of its work: it never waits
// for one.
TEST(AppsModelHandOver, TheMainThreadMergesWhatWasMeasuredWhileMeasuringThreadsGoOn) {
  auto tasks = std::make_shared<JoinedThreads>();
  FakeUninstaller fake;
  AppsActions actions = fake.actions();
  std::vector<InstalledApp> listed;
  for (int i = 0; i < 400; ++i) listed.push_back(listedApp("App " + std::to_string(i)));
  actions.installed = [listed](const std::string&) { return listed; };
  actions.running = [](const std::vector<InstalledApp>&) { return std::set<std::string>{}; };
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  actions.measure = [&](const std::vector<InstalledApp>& apps, const std::string&, std::shared_ptr<ScanCancellation>,
                        std::function<void(const InstalledApp&)> each) {
    std::vector<std::thread> threads;
    // Each thread takes every fourth app from its own start, so no app is measured twice. The
    // condition i + 1 < 400 stops at index 398, which leaves 399 apps for the threads and the last
    // one for later.
    for (std::size_t from = 0; from < 4; ++from)
      threads.emplace_back([&, from] {
        // The size is 100 plus the index, so app 10 gets 110 and a mix-up between apps would show.
        for (std::size_t i = from; i + 1 < apps.size(); i += 4) each(measuredApp(apps[i], 100 + static_cast<int>(i)));
      });
    // All 399 have been handed over before the wait below, so the main thread can count on that
    // number.
    for (auto& thread : threads) thread.join();
    released.wait();  // stopped with one app to go
    each(measuredApp(apps.back(), 7));
  };
  AppsModel model(AppsModel::Parts{tasks, actions, "/Users/me", [] { return dateFromSeconds(1'700'000'000); }});
  model.load(false);
  // The bound only ends a hang.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Plays the main thread: merges what is queued and yields when there is nothing. If a merge
  // waited for the measuring thread, which is blocked on the release below, this loop would never
  // get to its end.
  while (model.measured() < 399 && std::chrono::steady_clock::now() < bound) {
    if (tasks->runMain() == 0) std::this_thread::yield();
  }
  // An EXPECT rather than an ASSERT: returning here would destroy the model, which waits for its
  // measuring thread, while that thread still waits for the release.
  EXPECT_EQ(model.measured(), 399) << "merged while the measuring thread still waits";
  EXPECT_TRUE(model.loading());
  release.set_value();
  // The last app's merge and the end of the load arrive in the same way, under the same bound.
  while (model.loading() && std::chrono::steady_clock::now() < bound) {
    if (tasks->runMain() == 0) std::this_thread::yield();
  }
  EXPECT_EQ(model.measured(), 400);
  ASSERT_EQ(model.apps().size(), 400u);
  EXPECT_EQ(model.apps()[399].bytes, 7);
  EXPECT_EQ(model.apps()[10].bytes, 110);
  // The measuring function refers to locals of this test, so its thread has to end before they do.
  tasks->join();
}

}  // namespace
}  // namespace ostrel::testing

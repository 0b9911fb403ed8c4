/*
 * Drives a ChromePagesModel through checks, stops, page closes and sample loading against a
 * scripted browser, and asserts what the model shows at each stage. A test sets the fake's answers
 * in world.browser, calls the model, then decides through world.tasks when the work happens:
 * runDetached does the background half, runMain delivers its results, and run serves where the
 * split does not matter. Because nothing advances by itself, the state between a call and its
 * result can be inspected. The second fixture class adds JSON samples on disk to the same set-up.
 */
#include "OstrelApp/Models/Browser/ChromePagesModel.h"

#include "Support/BrowserFakes.h"
#include "Support/LanguageScope.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ostrel::testing {
namespace {

using ChromeInspector::Diagnosis;
using ChromeInspector::Growth;
using ChromeInspector::Leak;
using ChromeInspector::Phase;
using ChromeInspector::Report;
using ChromeInspector::Tab;
using Status = ChromeInspector::TabCloseResult::Status;

// Keeps the order of the choices, so comparing the result also checks how the model sorts its
// pages.
std::vector<std::string> ids(const std::vector<ChromeInspector::PageChoice>& choices) {
  std::vector<std::string> out;
  for (const auto& choice : choices) out.push_back(choice.id());
  return out;
}

class ChromePagesModelTest : public ::testing::Test {
 protected:
  // The tabs are already initialised when this body runs. The list order matters: the feed comes
  // last, so a test that finds it first knows the model moved it there.
  ChromePagesModelTest() { world.browser.listed = std::vector<Tab>{mail, docs, feed}; }
  ChromePagesModel& model() { return *world.model; }
  // A measured diagnosis whose report pairs the feed with a page that grew for a minute.
  Diagnosis measured() const {
    // Only the feed carries a Growth. The inbox is measured without one, and the docs page is
    // absent from the report.
    Report report;
    report.pages = {measuredPage("P1", feed.url, feed.title, 48, Growth{60, 9, 7000, 0}, Leak::nodes),
                    measuredPage("P2", mail.url, mail.title, 96)};
    // No tab list is passed, so with this diagnosis the model has to take tabs from the separate
    // listing or build them from the report.
    return Diagnosis("Google Chrome", Diagnosis::Mode::devtools, report);
  }
  // Runs a whole check, so the result is already published on return. Tests that need to look at
  // the middle of a check call start themselves and step the tasks by hand. The 60 has no effect
  // on the diagnosis when measure is false.
  void check(bool measure = false) {
    model().start(measure, 60);
    world.tasks->run();
  }

  // Declared first so that English is in force before the other members are built and until after
  // they are destroyed; several tests compare exact English text.
  LanguageScope english{Language::english};
  // The inbox is the current tab of window 7, while docs and the feed are not current in theirs.
  // That makes the feed eligible for a recommendation when it has grown.
  Tab mail = browserTab(7, 1, "https://mail.example.com/", "Inbox", true);
  Tab docs = browserTab(7, 2, "https://docs.example.com/", "Plan");
  Tab feed = browserTab(3, 1, "https://news.example.org/feed", "Feed");
  BrowserWorld world;
};

TEST_F(ChromePagesModelTest, ACheckListsTabsAndDiagnosesSideBySideThenPublishesOnce) {
  world.browser.diagnosis = measured();
  model().start(true, 60);
  // No task has run yet, so these values were set by start itself before it returned.
  EXPECT_TRUE(model().checking());
  EXPECT_EQ(model().phase(), Phase::listingTabs());
  EXPECT_TRUE(model().measuring());
  EXPECT_FALSE(model().stopped());
  world.tasks->runDetached();
  ASSERT_EQ(world.browser.diagnoses.size(), 1u);
  EXPECT_EQ(world.browser.diagnoses[0].watch, 60.0);
  EXPECT_EQ(world.browser.diagnoses[0].memory, 1'200'000);
  EXPECT_FALSE(model().diagnosis()) << "nothing reaches the model off the main thread";
  world.tasks->runMain();
  EXPECT_FALSE(model().checking());
  EXPECT_FALSE(model().phase());
  ASSERT_TRUE(model().diagnosis());
  EXPECT_EQ(model().tabsSnapshot(), world.browser.listed) << "the fresh tab list wins over the diagnosis's";
  EXPECT_TRUE(model().measuring()) << "only stop clears it";
  // The feed grew over a minute and is not its window's current tab: recommended.
  EXPECT_EQ(ids(model().recommendedPages()), std::vector<std::string>{feed.selectionID()});
  // The feed was listed third but comes out first: a recommended page is moved ahead of the
  // others.
  EXPECT_EQ(ids(model().pages()).front(), feed.selectionID());

  model().start(false, 60);
  // The background half is enough here, since the assertion reads what the diagnosis was asked for
  // and not what the model published.
  world.tasks->runDetached();
  EXPECT_FALSE(world.browser.diagnoses[1].watch) << "no watch without measuring";
}

TEST_F(ChromePagesModelTest, AStartWhileAPageCloseRunsChangesNothing) {
  check();
  model().setSelected({docs.selectionID()});
  // The tasks are left unrun from here on, which keeps the close in progress while start is
  // called.
  model().close({docs});
  ASSERT_TRUE(model().closing());
  model().start(true, 60);
  EXPECT_FALSE(model().checking());
  EXPECT_FALSE(model().phase());
  EXPECT_FALSE(model().stopped());
  EXPECT_EQ(world.browser.diagnoses.size(), 1u);
}

TEST_F(ChromePagesModelTest, ASupersededCheckNeverPublishes) {
  world.browser.diagnosis = measured();
  model().start(true, 60);
  world.tasks->runDetached();  // the first check's result waits on the main queue
  // Taken before the second start, so that the assertion below is about the first check's own
  // token.
  auto first = world.browser.tokens.at(0);
  world.browser.diagnosis = Diagnosis("Google Chrome", Diagnosis::Mode::unavailable);
  model().start(false, 60);
  EXPECT_TRUE(first->isCancelled());
  // Both results are delivered here, the superseded one having been queued first. The two
  // diagnoses differ in mode, devtools against unavailable, which shows whose result the model
  // holds.
  world.tasks->run();
  ASSERT_TRUE(model().diagnosis());
  EXPECT_EQ(model().diagnosis()->mode, Diagnosis::Mode::unavailable);
}

TEST_F(ChromePagesModelTest, StoppingBetweenRoundsIsFinalEvenForLateProgress) {
  // Reports progress from inside the background work, so the report is queued for the main thread
  // ahead of the check's result.
  world.browser.whileDiagnosing = [this] { world.browser.progress(Phase::waiting(45)); };
  model().start(true, 60);
  world.tasks->runDetached();
  world.tasks->runMain(1);  // the progress report, before the result
  EXPECT_EQ(model().phase(), Phase::waiting(45));
  // The finished check's result is still waiting on the main queue at this point, so stop has to
  // invalidate work that is already done as well as cancel the token.
  model().stop();
  EXPECT_FALSE(model().phase());
  EXPECT_TRUE(model().stopped());
  EXPECT_FALSE(model().measuring());
  EXPECT_TRUE(world.browser.tokens[0]->isCancelled());
  // Sent after stop, so the queue now holds the old result and a new report; run delivers both and
  // neither may change the model.
  world.browser.progress(Phase::waiting(44));
  world.tasks->run();
  EXPECT_FALSE(model().phase()) << "a late progress report does not bring the phase back";
  EXPECT_FALSE(model().diagnosis()) << "nor does the stopped check's result arrive";
}

TEST_F(ChromePagesModelTest, TheDiagnosissTabsStandInForAFailedListingAndMeasuredPagesForBoth) {
  // A missing list means the listing failed, so the model falls back to the tabs inside the
  // diagnosis, here just docs.
  world.browser.listed = std::nullopt;
  world.browser.diagnosis =
      Diagnosis("Google Chrome", Diagnosis::Mode::tabs, std::nullopt, std::vector<Tab>{docs});
  check();
  EXPECT_EQ(ids(model().pages()), std::vector<std::string>{docs.selectionID()});

  // Now neither source has tabs, and the docs tab from the previous check must not be carried
  // over. The pages are built from the report instead: the feed becomes window 0, index 1, and the
  // inbox window 0, index 2.
  Diagnosis onlyMeasured = measured();
  world.browser.diagnosis = onlyMeasured;
  check(true);
  auto pages = model().pages();
  ASSERT_EQ(pages.size(), 2u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].tab.window, 0);
    EXPECT_EQ(pages[i].tab.index, static_cast<std::int64_t>(i) + 1);
    // A page known only from measurements cannot be ticked, and window 0 gives it no position
    // text.
    EXPECT_FALSE(pages[i].tab.canSelect());
    EXPECT_FALSE(model().position(pages[i].tab));
  }
  EXPECT_EQ(pages[0].tab.url, feed.url) << "in the report's order";
}

TEST_F(ChromePagesModelTest, ANewResultKeepsOnlyTicksOfPagesStillListedAndSelectable) {
  check();
  model().setSelected({mail.selectionID(), docs.selectionID(), feed.selectionID()});
  // Same window, index, address and title as the ticked feed, but built so that it cannot be
  // selected. Being listed is therefore not enough to keep a tick.
  Tab feedUnidentified = browserTab(3, 1, feed.url, feed.title, false, false);
  world.browser.listed = std::vector<Tab>{docs, feedUnidentified};
  check();
  // The inbox lost its tick because it left the list, the feed because it is no longer selectable;
  // docs passes both conditions.
  EXPECT_EQ(model().selected(), std::set<std::string>{docs.selectionID()});
}

TEST_F(ChromePagesModelTest, PositionsNumberWindowsByFirstAppearance) {
  world.browser.listed =
      std::vector<Tab>{browserTab(7, 1, "https://a/", "A"), browserTab(3, 1, "https://b/", "B"),
                       browserTab(7, 2, "https://c/", "C")};
  check();
  // The browser's own window numbers are not shown. The list holds windows 7, 3, 7, so 7 becomes
  // Window 1 and 3 becomes Window 2, while the tab number is the tab's own index.
  EXPECT_EQ(model().position(browserTab(7, 2, "https://c/", "C")), "Window 1 · tab 2");
  EXPECT_EQ(model().position(browserTab(3, 1, "https://b/", "B")), "Window 2 · tab 1");
  EXPECT_FALSE(model().position(browserTab(0, 1, "https://d/", "D")));
  // A tab whose place in the strip the browser did not tell gets no tab number.
  EXPECT_EQ(model().position(browserTab(7, 0, "https://d/", "D")), "Window 1");
  // Index 0 above still gave the window's name, but a negative index gives no position at all. The
  // tab itself is not in the list in either case; its window is what gets looked up.
  EXPECT_FALSE(model().position(browserTab(7, -1, "https://d/", "D")));
  EXPECT_FALSE(model().position(browserTab(9, 1, "https://d/", "D"))) << "a window the list does not hold";
}

TEST_F(ChromePagesModelTest, SelectingRecommendedPagesAddsAndNeverRemoves) {
  // Same address and title as docs in another window, which makes it a duplicate.
  Tab copy = browserTab(3, 2, docs.url, docs.title);
  world.browser.listed = std::vector<Tab>{docs, copy, feed};
  world.browser.diagnosis = measured();
  check(true);
  // The two are the feed, for its growth, and the copy, as a duplicate. The docs tab listed first
  // is the one to keep, so it is not recommended.
  ASSERT_EQ(model().recommendedPages().size(), 2u);
  // The inbox is not in this test's tab list, yet its tick is accepted and survives
  // selectRecommended, which adds to the set and filters nothing out.
  model().setSelected({mail.selectionID(), feed.selectionID()});
  model().selectRecommended();
  EXPECT_EQ(model().selected(),
            (std::set<std::string>{mail.selectionID(), feed.selectionID(), copy.selectionID()}));
  model().setSelected({});
  model().start(false, 60);
  model().selectRecommended();
  EXPECT_TRUE(model().selected().empty()) << "nothing while a check runs";
  EXPECT_FALSE(model().canCloseSelected());
}

// ---- Closing ---------------------------------------------------------------------------------

TEST_F(ChromePagesModelTest, ACloseIsRefusedWhileBusyStaleOrEmpty) {
  check();
  model().close({});
  EXPECT_FALSE(model().closing());
  model().start(false, 60);
  // Refused outright and not queued for later: the count of one at the end of the test would
  // otherwise include it.
  model().close({docs});
  EXPECT_FALSE(model().closing()) << "a check runs";
  world.tasks->run();
  model().close({docs});
  // The close of docs has started but not run, so this call is dropped.
  model().close({feed});
  world.tasks->run();
  EXPECT_EQ(world.browser.closed.size(), 1u) << "a second close while one runs does nothing";
}

TEST_F(ChromePagesModelTest, AClosedPageLeavesTheSelectionBeforeTheWaitAndMarksMeasuredFiguresStale) {
  world.browser.diagnosis = measured();
  check(true);
  model().setSelected({feed.selectionID(), docs.selectionID()});
  // Docs is reported as having become active, so it does not count as closed, while the feed
  // closes normally. One request thus covers both outcomes.
  world.browser.closeStatus[docs.selectionID()] = Status::becameActive;
  world.browser.remaining = std::vector<Tab>{mail, docs};
  world.browser.remainingSet = true;
  // Runs in the middle of the close, once the outcome of each page is known but before the tab
  // list is replaced. It is the one place to see that the closed feed has lost its tick while docs
  // keeps its own.
  world.browser.whileWaiting = [this] {
    EXPECT_EQ(model().closing(), "Checking the effect of the action…");
    EXPECT_TRUE(model().resultsStale());
    EXPECT_EQ(model().selected(), std::set<std::string>{docs.selectionID()});
    ASSERT_EQ(model().closeResults().size(), 2u);
  };
  model().close({feed, docs});
  EXPECT_EQ(model().closing(), "Closing selected pages…");
  EXPECT_FALSE(model().canCloseSelected());
  world.tasks->run();
  EXPECT_FALSE(model().closing());
  ASSERT_TRUE(model().closeReview());
  EXPECT_EQ(model().closeReview()->closed(), 1);
  EXPECT_EQ(model().tabsSnapshot(), world.browser.remaining);
  // The new list goes into the diagnosis as well as the model, so both agree on which tabs remain.
  EXPECT_EQ(model().diagnosis()->tabs, world.browser.remaining);
  EXPECT_FALSE(model().diagnosis()->gap);
  // Two separate flags: the tab list was read again and is current, while the measured figures
  // still describe the browser before the close.
  EXPECT_FALSE(model().inventoryStale());
  EXPECT_TRUE(model().resultsStale());
  EXPECT_TRUE(model().recommendedPages().empty()) << "stale figures give no growth reason";

  // The next measurement compares the browser's memory after the close, without a GPU figure.
  check(true);
  // The first test, with no close before its check, saw 1'200'000 here.
  EXPECT_EQ(world.browser.diagnoses.back().memory, 700'000);
  EXPECT_FALSE(world.browser.diagnoses.back().gpu);
  EXPECT_FALSE(model().resultsStale()) << "a new result clears it";
}

TEST_F(ChromePagesModelTest, ClosingListedPagesWithoutMeasurementsLeavesFiguresAsTheyWere) {
  check();
  model().setSelected({docs.selectionID()});
  model().close({docs});
  world.tasks->run();
  EXPECT_FALSE(model().resultsStale()) << "nothing was measured";

  // The page changed before it could be closed, so this close ends with nothing closed.
  world.browser.closeStatus[feed.selectionID()] = Status::changed;
  model().setSelected({feed.selectionID()});
  world.browser.remainingSet = true;
  world.browser.remaining = std::nullopt;  // the tab list cannot be read after this one
  model().close({feed});
  world.tasks->run();
  EXPECT_EQ(model().selected(), std::set<std::string>{feed.selectionID()})
      << "nothing closed: the tick stays";
  EXPECT_TRUE(model().inventoryStale());
  EXPECT_FALSE(model().closeReview()->remaining);
  EXPECT_EQ(model().tabsSnapshot(), world.browser.listed) << "the old tab list stays";
  // The feed is still ticked and nothing is running, so the outdated tab list alone blocks the
  // close.
  EXPECT_FALSE(model().canCloseSelected());
  model().close({feed});
  EXPECT_FALSE(model().closing()) << "no close until a check succeeds";
  check();
  EXPECT_FALSE(model().inventoryStale());
}

TEST_F(ChromePagesModelTest, StoppingDuringACloseLetsTheCloseFinish) {
  check();
  // Calls stop partway through the close. The model records it as stopped, yet the close still
  // ends and leaves its review.
  world.browser.whileWaiting = [this] { model().stop(); };
  model().close({docs});
  world.tasks->run();
  EXPECT_TRUE(model().stopped());
  EXPECT_FALSE(model().closing());
  EXPECT_TRUE(model().closeReview());
}

// ---- Fixture samples -------------------------------------------------------------------------

class ChromePagesFixtureTest : public ChromePagesModelTest {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    auto path = (home.path() / name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller reads it.
    std::ofstream(path) << text;
    return path;
  }
  // Builds one round in which just the time and the feed's heap vary; node and listener counts
  // stay fixed, so two rounds can differ in heap alone. A feedHeapMB of 40 is written as
  // 41943040.000000 bytes, which is still a valid JSON number.
  static std::string sample(double at, double feedHeapMB) {
    return R"({"at": )" + std::to_string(at) + R"(, "rows": [
      {"targetId": "N", "type": "page", "url": "chrome://newtab/", "title": "New Tab"},
      {"targetId": "F", "type": "page", "url": "https://news.example.org/feed", "title": "Feed",
       "JSHeapUsedSize": )" +
           std::to_string(feedHeapMB * 1048576) + R"(, "Nodes": 1000, "JSEventListeners": 10},
      {"targetId": "W", "type": "service_worker", "url": "https://push.example/sw.js", "title": "sw",
       "JSHeapUsedSize": 1048576},
      {"targetId": "G", "type": "page", "url": "", "title": "", "ghost": false, "JSHeapUsedSize": 1048576}]})";
  }
  TempHome home;
};

TEST_F(ChromePagesFixtureTest, TwoRoundsBecomeAMeasuredResultWithSelectableTabs) {
  check(true);
  model().start(false, 60);  // a check runs while the samples are loaded
  std::string before = write("before.json", sample(1'765'540'000'000, 40));
  std::string after = write("after.json", sample(1'765'540'060'000, 52));
  // Works at once, without the tasks being run, and so leaves the pending check untouched.
  model().loadFixture(before, after);
  ASSERT_TRUE(model().diagnosis());
  EXPECT_EQ(model().diagnosis()->mode, Diagnosis::Mode::devtools);
  ASSERT_TRUE(model().diagnosis()->report);
  EXPECT_EQ(model().diagnosis()->report->hidden, 1) << "every row of both rounds is compared";
  EXPECT_EQ(model().diagnosis()->report->workerCount, 1);
  ASSERT_TRUE(model().tabsSnapshot());
  const auto& tabs = *model().tabsSnapshot();
  // Of the four rows, the service worker is not a page and the last page has an empty address,
  // which leaves the new tab page and the feed.
  ASSERT_EQ(tabs.size(), 2u) << "only page rows with an address";
  // The samples carry no active flag or tab position, so the model supplies them: the first kept
  // row is active, and indexes count the kept rows from 1.
  EXPECT_EQ(tabs[0].active, true);
  EXPECT_EQ(tabs[1].active, false);
  EXPECT_EQ(tabs[1].browserID, "F") << "named by its row, as the stand-in names a tab";
  EXPECT_EQ(tabs[1].window, 1);
  EXPECT_EQ(tabs[1].index, 2);
  EXPECT_TRUE(tabs[1].canSelect());
  EXPECT_EQ(tabs[1].browserProcess->pid, 42);
  // The feed's heap rises from 40 to 52 between the rounds and its tab is not the active one, so
  // it is recommended.
  EXPECT_EQ(ids(model().recommendedPages()), std::vector<std::string>{tabs[1].selectionID()});
  EXPECT_TRUE(model().checking()) << "the running check goes on";
}

TEST_F(ChromePagesFixtureTest, UnreadableSamplesLoadNothing) {
  std::string good = write("good.json", sample(1'765'540'000'000, 40));
  // Each case pairs one bad file with a good one, in either position, so a single bad sample is
  // enough to reject both. The long file is a well-formed round whose title of 1'100'000
  // characters exceeds 1'048'576 bytes, leaving its size as the reason for refusal.
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"missing", (home.path() / "none.json").string(), good},
      {"not JSON", write("bad.json", "{not json"), good},
      {"not a round", good, write("other.json", R"({"rows": []})")},
      {"longer than 1 MiB", good,
       write("long.json",
             R"({"at": 1, "rows": [{"targetId": "L", "type": "page", "url": "https://a/", "title": ")" +
                 std::string(1'100'000, 'x') + R"("}]})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same model serves all the cases, so a diagnosis loaded by one would stay and show up in
    // the assertion.
    model().loadFixture(c.before, c.after);
    EXPECT_FALSE(model().diagnosis());
  }
}

TEST_F(ChromePagesFixtureTest, TheInformationListLoadsSamplesOnlyWhenItNamesExactlyTwo) {
  std::string before = write("before.json", sample(1'765'540'000'000, 40));
  std::string after = write("after.json", sample(1'765'540'060'000, 52));
  // One path is too few and three are too many. With three, the first two would form a usable
  // pair, but they are not picked out.
  for (std::vector<std::string> samples : {std::vector<std::string>{before}, {before, after, after}}) {
    auto parts = world.browser.parts(world.tasks);
    parts.fixtureSamples = samples;
    ChromePagesModel odd("Google Chrome", std::nullopt, std::nullopt, parts);
    EXPECT_FALSE(odd.diagnosis()) << samples.size();
  }
  auto parts = world.browser.parts(world.tasks);
  parts.fixtureSamples = std::vector<std::string>{before, after};
  // The samples are read during construction; the assertion follows with no call to loadFixture or
  // start in between.
  ChromePagesModel loaded("Google Chrome", std::nullopt, std::nullopt, parts);
  EXPECT_TRUE(loaded.diagnosis());
}

TEST_F(ChromePagesFixtureTest, LoadingSamplesAfterACloseLeavesTheFiguresStale) {
  world.browser.diagnosis = measured();
  check(true);
  // The feed has measured figures, so closing it is what makes them stale.
  model().close({feed});
  world.tasks->run();
  ASSERT_TRUE(model().resultsStale());
  model().loadFixture(write("b.json", sample(1'765'540'000'000, 40)),
                      write("a.json", sample(1'765'540'060'000, 52)));
  // Unlike the result of a check, loaded samples do not clear the flag.
  EXPECT_TRUE(model().resultsStale());
}

}  // namespace
}  // namespace ostrel::testing

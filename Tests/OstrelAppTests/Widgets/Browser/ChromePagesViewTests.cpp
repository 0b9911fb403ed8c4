/*
 * Exercises the browser pages view against a fake browser and a hand-driven task queue, so each
 * step of a check happens when the test asks for it. A test first sets what the fake is to answer,
 * then opens the view, which starts a tab listing by being shown, and then runs the queued tasks
 * to let the answer reach the model and the widgets. Widgets are found by role or object name, and
 * the model is read beside them to see that both agree. What the fake is told after a check starts
 * still counts, as long as it is set before the tasks run.
 */
#include "OstrelApp/Widgets/Browser/ChromePagesView.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Widgets/Browser/PageRow.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "PageGrabs.h"
#include "QtEnvironment.h"
#include "Support/BrowserFakes.h"
#include "Support/BuildPaths.h"
#include "Support/LanguageScope.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace ostrel::testing {
namespace {

using ChromeInspector::Diagnosis;
using ChromeInspector::Growth;
using ChromeInspector::Leak;
using ChromeInspector::Report;
using ChromeInspector::Tab;

// Ends in a slash because the sample file names are appended to it directly.
const std::string samples = std::string(OSTREL_SOURCE_DIR) + "/Examples/browser-samples/";

// Visibility is judged relative to `root`, so the answer does not depend on whether `root` itself
// is on screen. A widget that was not found counts as not shown: that fails an EXPECT_TRUE but
// satisfies an EXPECT_FALSE.
bool shown(QWidget* widget, QWidget& root) {
  return widget != nullptr && widget->isVisibleTo(&root);
}

// The order of the members matters: the language is set before anything that may produce text, and
// `view` comes last so that it is destroyed before the `world` that holds its model. The helpers
// that look up widgets need open() to have run, since `view` is null until then.
class ChromePagesViewTest : public ::testing::Test {
 protected:
  ChromePagesViewTest() { world.browser.listed = std::vector<Tab>{mail, docs, feed}; }
  ChromePagesModel& model() { return *world.model; }
  ChromePagesView& open() {
    view = std::make_unique<ChromePagesView>(model());
    view->resize(1000, 740);
    view->show();
    return *view;
  }
  QAbstractButton& button(const std::string& role) { return *view->button(role); }
  QLabel* label(const char* name) { return view->findChild<QLabel*>(name); }
  // A result in which feed grows and leaks, mail is merely measured and docs is absent, so the
  // tests have one page of each kind. The total agrees with the pages: 48 + 96 = 144.
  Diagnosis measured() const {
    Report report;
    report.pages = {measuredPage("P1", feed.url, feed.title, 48, Growth{60, 9, 7000, 0}, Leak::nodes),
                    measuredPage("P2", mail.url, mail.title, 96)};
    report.workerCount = 1;
    report.pagesHeapMB = 144;
    return Diagnosis("Google Chrome", Diagnosis::Mode::devtools, report);
  }

  LanguageScope english{Language::english};
  Tab mail = browserTab(7, 1, "https://mail.example.com/", "Inbox", true);
  Tab docs = browserTab(7, 2, "https://docs.example.com/", "Plan");
  Tab feed = browserTab(3, 1, "https://news.example.org/feed", "Feed");
  BrowserWorld world;
  std::unique_ptr<ChromePagesView> view;
};

// Each run builds its own model and page from the same two samples, so an equal picture means that
// nothing carried over or left to chance affects the drawing.
TEST_F(ChromePagesViewTest, TheFixtureSamplesDrawTheSamePageEveryTime) {
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    LanguageScope scope(language);
    std::vector<QImage> grabs;
    for (int run = 0; run < 2; ++run) {
      auto parts = world.browser.parts(world.tasks);
      parts.fixtureSamples = std::vector<std::string>{samples + "before.json", samples + "after.json"};
      ChromePagesModel fixture("Google Chrome", 2'400'000, 400'000, parts);
      ASSERT_TRUE(fixture.diagnosis());
      ChromePagesView page(fixture);
      page.resize(1000, 1400);
      page.show();
      EXPECT_FALSE(fixture.checking()) << "a model with a result starts nothing on appearing";
      // Lets pending layout and paint events finish, so that the grab does not catch a
      // half-arranged page.
      QCoreApplication::processEvents();
      grabs.push_back(grabOnBackdrop(page));
      // One picture per language is enough to save, as the second run has to equal it.
      if (run == 0) {
        savePageGrab(grabs.back(), "browser-fixture-" + std::string(rawValue(language)));
        if (language == Language::english) {
          EXPECT_EQ(
              page.summary()->text().toStdString(),
              "8 tabs · 7 measured pages, 12 workers · JavaScript 464 MiB · 1 more page was not measured "
              "(asleep, a browser page, or it refused)");
        }
      }
    }
    EXPECT_EQ(grabs[0], grabs[1]) << "the same samples draw the same page";
  }
}

// Hiding the view before the tasks run stops the listing with no result, so showing it again
// starts another. Once a result exists, the same hide and show starts nothing.
TEST_F(ChromePagesViewTest, AppearingListsTabsAndLeavingStopsTheCheck) {
  world.browser.diagnosis = measured();
  open();
  EXPECT_TRUE(model().checking()) << "no result yet: a tab listing starts";
  EXPECT_FALSE(model().measuring());
  EXPECT_TRUE(shown(&button("stop"), *view));
  EXPECT_FALSE(shown(&button("refreshTabs"), *view));
  EXPECT_TRUE(shown(view->findChild<QWidget*>("progress"), *view));
  EXPECT_FALSE(shown(view->findChild<QWidget*>("content"), *view));
  view->hide();
  EXPECT_TRUE(model().stopped());
  EXPECT_FALSE(model().checking());
  view->show();
  EXPECT_TRUE(model().checking()) << "back without a result: a new listing";
  world.tasks->run();
  ASSERT_TRUE(model().diagnosis());
  view->hide();
  view->show();
  EXPECT_FALSE(model().checking()) << "back with a result: nothing starts";
  EXPECT_EQ(button("measure").text(), "Measure again");
  EXPECT_TRUE(shown(&button("measure"), *view));
  EXPECT_FALSE(shown(view->findChild<QWidget*>("progress"), *view));
}

TEST_F(ChromePagesViewTest, StoppingTheFirstCheckOffersToCheckAgain) {
  open();
  button("stop").click();
  EXPECT_EQ(view->summary()->text(), "Check stopped. You can start again when ready.");
  EXPECT_TRUE(shown(&button("checkAgain"), *view));
  EXPECT_EQ(label("progressText")->text(), "Check stopped. You can start again when ready.");
  button("checkAgain").click();
  EXPECT_TRUE(model().checking());
  // Set after the check began but before its task runs, which is when the fake is asked.
  world.browser.endpoint = false;
  world.tasks->run();
  EXPECT_FALSE(shown(&button("measure"), *view)) << "no DevTools endpoint: nothing to measure";
  EXPECT_TRUE(shown(&button("refreshTabs"), *view));
}

TEST_F(ChromePagesViewTest, ARunningCheckShowsItsProgressAboveTheEarlierResult) {
  open();
  world.tasks->run();
  // Reports a phase from inside the running diagnosis; the callback is looked up when the hook
  // runs, not here.
  world.browser.whileDiagnosing = [this] { world.browser.progress(ChromeInspector::Phase::waiting(45)); };
  button("measure").click();
  world.tasks->runDetached();
  // Only one main-thread step is let through, so the progress arrives while the check still counts
  // as running.
  world.tasks->runMain(1);
  EXPECT_TRUE(shown(view->findChild<QWidget*>("progress"), *view));
  EXPECT_TRUE(shown(view->findChild<QWidget*>("content"), *view));
  EXPECT_EQ(label("progressText")->text(), "Waiting 45 s to see which pages grow…");
  EXPECT_EQ(view->findChild<QProgressBar*>("progressBar")->value(), 250);
  EXPECT_TRUE(shown(label("debuggingNote"), *view));
  EXPECT_FALSE(button("closeSelected").isEnabled());
}

// The notice beside measuring names the browser it measures, in either language.
TEST_F(ChromePagesViewTest, TheMeasuringNoticeNamesTheBrowserMeasured) {
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    LanguageScope scope(language);
    ChromePagesModel chromium("Chromium", std::nullopt, std::nullopt, world.browser.parts(world.tasks));
    ChromePagesView page(chromium);
    // Finds hidden labels too, so the page need not be shown.
    const auto notes = page.findChildren<QLabel*>();
    int naming = 0;
    for (const QLabel* note : notes) {
      if (!note->text().contains("\"is being debugged\"") && !note->text().contains("正在被调试")) continue;
      ++naming;
      EXPECT_TRUE(note->text().contains("Chromium")) << note->text().toStdString();
      // "Chromium" does not contain "Chrome" (the sixth letter is i, not e), so this catches only
      // a notice naming the other browser.
      EXPECT_FALSE(note->text().contains("Chrome")) << note->text().toStdString();
    }
    EXPECT_EQ(naming, 2) << "the notice under the progress and the one beside the measure prompt";
    // Drops anything still queued before this round's page and model are destroyed.
    world.tasks->discard();
  }
}

TEST_F(ChromePagesViewTest, TickingFilteringAndTheFooterFollowTheModel) {
  world.browser.diagnosis = measured();
  open();
  world.tasks->run();
  // The fake lists mail, docs, feed, yet the rows follow the tabs' numbers: feed (3, 1), mail (7,
  // 1), docs (7, 2). Ordering by heap would have put mail first, with 96 against 48.
  EXPECT_EQ(view->rowIDs(), (std::vector<std::string>{feed.selectionID(), mail.selectionID(), docs.selectionID()}))
      << "the tab strips' order";
  EXPECT_EQ(button("selectRecommended").text(), "Select recommended (1)");
  EXPECT_TRUE(view->row(feed.selectionID())->highlighted());
  EXPECT_FALSE(view->row(docs.selectionID())->highlighted());
  EXPECT_EQ(label("selectionCount")->text(), "0 pages selected");
  EXPECT_FALSE(button("closeSelected").isEnabled());

  view->row(docs.selectionID())->checkbox()->click();
  EXPECT_EQ(model().selected(), std::set<std::string>{docs.selectionID()});
  EXPECT_EQ(label("selectionCount")->text(), "1 page selected");
  view->search()->setText("feed");
  EXPECT_EQ(view->rowIDs(), std::vector<std::string>{feed.selectionID()});
  EXPECT_EQ(label("selectionCount")->text(), "1 page selected") << "a hidden tick still counts";
  // Adds to the ticks instead of replacing them: docs, hidden by the search, plus feed makes 2.
  button("selectRecommended").click();
  EXPECT_EQ(label("selectionCount")->text(), "2 pages selected");
  view->search()->clear();
  view->filter()->choose(1);
  EXPECT_EQ(view->rowIDs(), std::vector<std::string>{feed.selectionID()});
  view->search()->setText("nothing");
  EXPECT_TRUE(shown(view->findChild<QLabel*>("noMatch"), *view));
  // Both ticked rows are hidden by now, and their ticks are cleared all the same.
  button("clearSelection").click();
  EXPECT_TRUE(model().selected().empty());
  EXPECT_FALSE(button("clearSelection").isEnabled());
}

TEST_F(ChromePagesViewTest, ClosingAsksFirstThenShowsTheReviewAndMarksPagesLeftOpen) {
  world.browser.diagnosis = measured();
  open();
  world.tasks->run();
  model().setSelected({feed.selectionID(), docs.selectionID()});
  button("closeSelected").click();
  ConfirmSheet* sheet = view->sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->request().title, "Close 2 selected pages?");
  const auto contrast = testing::weakestListContrast(*sheet);
  ASSERT_TRUE(contrast) << "the list is shown";
  EXPECT_GE(*contrast, 4.5) << "the list reads against what is drawn behind it";
  // Ticks changed after the plan was made do not change what closes.
  model().setSelected({});
  // Docs is reported as changed instead of closed, so it stays in the remaining list below and its
  // row must carry the mark; mail was never part of the plan and must not.
  world.browser.closeStatus[docs.selectionID()] = ChromeInspector::TabCloseResult::Status::changed;
  world.browser.remainingSet = true;
  world.browser.remaining = std::vector<Tab>{mail, docs};
  sheet->confirmButton()->click();
  // The sheet goes as soon as it is confirmed, while the close itself still waits in the queue.
  EXPECT_FALSE(view->confirming());
  EXPECT_EQ(button("closeSelected").text(), "Closing selected pages…");
  world.tasks->run();
  QCoreApplication::processEvents();  // rows made for the fresh tab list show
  // Outside a running event loop, processEvents() leaves objects given to deleteLater() alive, so
  // their deletion is delivered here before widgets are looked up.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->sheet(), nullptr);
  ASSERT_EQ(world.browser.closed.size(), 1u);
  // One call with both planned pages, although the selection was emptied while the sheet was open.
  EXPECT_EQ(world.browser.closed[0], (std::vector<Tab>{feed, docs}));
  EXPECT_TRUE(shown(view->findChild<QWidget*>("review"), *view));
  EXPECT_EQ(label("reviewSummary")->text().toStdString(), model().closeReview()->summary());
  EXPECT_TRUE(shown(view->findChild<QLabel*>("stale"), *view));
  EXPECT_TRUE(shown(view->row(docs.selectionID())->findChild<QLabel*>("notClosed"), *view));
  EXPECT_FALSE(shown(view->row(mail.selectionID())->findChild<QLabel*>("notClosed"), *view));
}

TEST_F(ChromePagesViewTest, GoogleChromeWithoutMeasurementOffersTheInstallCommand) {
  // A result with tabs but no report, which is what brings up the measuring prompt.
  world.browser.diagnosis =
      Diagnosis("Google Chrome", Diagnosis::Mode::tabs, std::nullopt, std::vector<Tab>{docs});
  world.browser.diagnosis.hint = "Install chrome-aide to measure Google Chrome's pages.";
  open();
  world.tasks->run();
  EXPECT_TRUE(shown(view->findChild<QWidget*>("measurePrompt"), *view));
  ASSERT_TRUE(shown(&button("copyInstall"), *view));
  button("copyInstall").click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), std::string(ChromeInspector::chromeAideInstall));
}

}  // namespace
}  // namespace ostrel::testing

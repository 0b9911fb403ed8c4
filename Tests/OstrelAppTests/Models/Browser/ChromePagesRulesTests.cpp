#include "OstrelApp/Models/Browser/ChromePagesRules.h"

#include "CleanKit/Browser/ChromeInspector.h"

#include "Support/BrowserFakes.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace ostrel::testing {
namespace {

using namespace ChromePagesRules;
using ChromeInspector::Diagnosis;
using ChromeInspector::Growth;
using ChromeInspector::PageChoice;
using ChromeInspector::Phase;
using ChromeInspector::Report;
using ChromeInspector::SiteWorkers;
using ChromeInspector::Tab;

// Googletest builds a new fixture for each test, so model state, browser answers and queued tasks
// do not carry over from one test to the next.
class ChromePagesRulesTest : public ::testing::Test {
 protected:
  ChromePagesModel& model() { return *world.model; }
  // Brings the model to a finished check: stores what the browser will answer, starts without
  // measuring, then runs the queued tasks so the answer has arrived on return. Leaving out the
  // tabs also clears a listing set by an earlier call, so one test can call this repeatedly and
  // see just its latest input.
  void result(Diagnosis diagnosis, std::optional<std::vector<Tab>> tabs = std::nullopt) {
    world.browser.diagnosis = std::move(diagnosis);
    world.browser.listed = std::move(tabs);
    model().start(false, 60);
    world.tasks->run();
  }
  // Declared before the world because members are built in order and destroyed in reverse: English
  // is in force before the model exists and until it is gone.
  LanguageScope english{Language::english};
  BrowserWorld world;
};

TEST_F(ChromePagesRulesTest, SummaryOfEachState) {
  EXPECT_EQ(summary(model()), "Listing tabs…") << "nothing started yet";
  // The queued tasks are not run here, so the check is still under way and the summary has to
  // describe the wait.
  model().start(true, 60);
  EXPECT_EQ(summary(model()), "Measuring every page twice, a minute apart, to see which ones grow.");
  model().stop();
  EXPECT_EQ(summary(model()), "Check stopped. You can start again when ready.");

  std::vector<Tab> tabs;
  // Window 7 comes back after window 3, so distinct windows must be counted: the ids 7 and 3 give
  // 2, where counting each change of window would give 3. The size is read before the push, so tab
  // positions run from 1 to 5.
  for (std::int64_t window : {7, 7, 3, 3, 7})
    tabs.push_back(browserTab(window, std::ssize(tabs) + 1, "https://a/", "A"));
  result(Diagnosis("Google Chrome", Diagnosis::Mode::tabs, std::nullopt, tabs));
  EXPECT_EQ(summary(model()), "5 tabs in 2 windows");
  result(Diagnosis("Google Chrome", Diagnosis::Mode::tabs, std::nullopt, std::vector<Tab>{tabs.front()}));
  EXPECT_EQ(summary(model()), "1 tab in 1 window");
  // Neither the diagnosis nor the browser supplies a listing; that counts as zero tabs, with
  // plural nouns.
  result(Diagnosis("Google Chrome", Diagnosis::Mode::tabs));
  EXPECT_EQ(summary(model()), "0 tabs in 0 windows");
  result(Diagnosis("Arc", Diagnosis::Mode::unavailable));
  EXPECT_EQ(summary(model()), "Could not look inside Arc.");
  result(Diagnosis("Google Chrome", Diagnosis::Mode::devtools));
  EXPECT_EQ(summary(model()), "") << "a devtools result without a report";

  // The JavaScript figure comes from the report's two totals, 40.5 + 9.5 = 50.0, and not from
  // adding up the twelve pages, which hold 1 each.
  Report report;
  for (int i = 0; i < 12; ++i) report.pages.push_back(measuredPage(std::to_string(i), "https://p/", "P", 1));
  report.workerCount = 3;
  report.pagesHeapMB = 40.5;
  report.workersHeapMB = 9.5;
  result(Diagnosis("Google Chrome", Diagnosis::Mode::devtools, report));
  EXPECT_EQ(summary(model()), "12 measured pages, 3 workers · JavaScript 50.0 MiB");
  // A listing beside the report puts the tab count in front: 14 listed, 12 measured, 2 unmeasured.
  // The last part is taken from ChromeInspector, so this test does not fix its wording.
  std::vector<Tab> fourteen(14, browserTab(1, 1, "https://a/", "A"));
  report.unmeasured = 2;
  result(Diagnosis("Google Chrome", Diagnosis::Mode::devtools, report), fourteen);
  EXPECT_EQ(summary(model()), "14 tabs · 12 measured pages, 3 workers · JavaScript 50.0 MiB · " +
                                  ChromeInspector::unmeasuredText(2));
}

TEST_F(ChromePagesRulesTest, ProgressOfEachPhase) {
  // Reports two phases from inside the diagnosis. The hook must be in place before the detached
  // work runs, since that is when it is called.
  world.browser.whileDiagnosing = [this] {
    world.browser.progress(Phase::measuring(1, 0, 0));
    world.browser.progress(Phase::waiting(45));
  };
  model().start(true, 60);
  auto shown = progress(model());
  EXPECT_EQ(shown.kind, Progress::Kind::listing);
  EXPECT_FALSE(shown.fraction) << "an indeterminate indicator";
  // The detached work queues both phases for the main side. Running one main task at a time lets
  // the test look at the first phase before the second replaces it.
  world.tasks->runDetached();
  world.tasks->runMain(1);
  shown = progress(model());
  EXPECT_EQ(shown.text, "Measuring pages (1/2): 0 of 0");
  EXPECT_EQ(shown.fraction, 0.0) << "a total below 1 counts as 1";
  world.tasks->runMain(1);
  shown = progress(model());
  EXPECT_EQ(shown.text, "Waiting 45 s to see which pages grow…");
  // The fraction is the part of the wait already over: 45 of the 60 seconds given to start remain,
  // so (60 - 45) / 60 = 0.25.
  EXPECT_EQ(shown.fraction, 0.25);
  model().stop();
  EXPECT_EQ(progress(model()).kind, Progress::Kind::stopped);
}

TEST_F(ChromePagesRulesTest, NotesOfAResult) {
  Report report;
  report.comparisonSkipped = 3;
  Diagnosis diagnosis("Google Chrome", Diagnosis::Mode::devtools, report);
  EXPECT_EQ(comparisonNote(diagnosis),
            "3 pages had no comparable earlier sample; their growth was not evaluated.");
  diagnosis.report->invalidTimestamp = true;
  EXPECT_EQ(comparisonNote(diagnosis),
            "Browser measurement times are invalid. Growth comparisons are unavailable; check again.")
      << "invalid times suppress the skipped-comparison note";
  // With the invalid-time mark gone and no comparison skipped, there is nothing to report, so the
  // note is absent rather than empty.
  diagnosis.report->invalidTimestamp.reset();
  diagnosis.report->comparisonSkipped = 0;
  EXPECT_FALSE(comparisonNote(diagnosis));

  // Seven sites go in and five rows come out, in the order given. The first site's 0.8 lies under
  // the limit for a memory figure, while exactly 1.0 on the second still shows one.
  for (int i = 0; i < 7; ++i)
    diagnosis.report->workers.push_back(SiteWorkers{"site" + std::to_string(i), 12, 1.0});
  diagnosis.report->workers[0].heapMB = 0.8;
  auto rows = workerRows(diagnosis);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].text, "site0 runs 12 workers");
  EXPECT_FALSE(rows[0].memory) << "below 1 MiB no figure";
  EXPECT_EQ(rows[1].memory, "1.0 MiB");
}

// The notes of a measured result follow the language chosen after it was measured; notes that came
// without a report stay as they came.
TEST_F(ChromePagesRulesTest, TheNotesOfAResultFollowALanguageChosenAfterIt) {
  Report report;
  report.hidden = 3;
  report.hiddenHeapMB = 12.5;
  report.pagesHeapMB = 100;
  // Built while English is in force, so the texts stored in the diagnosis are English. The same
  // two numbers go to gapNote later, because it needs them to word the gap again.
  const Diagnosis measured = ChromeInspector::diagnosis(report, "Chromium", 4'194'304, 0);
  // Without this guard two absent notes would compare equal and the checks below would pass
  // without testing anything.
  ASSERT_TRUE(measured.hiddenText && measured.gap);
  EXPECT_EQ(hiddenNote(measured), measured.hiddenText);
  EXPECT_EQ(gapNote(measured, 4'194'304, 0), measured.gap);
  // From here to the end of the test the language is Chinese. The notes must equal text made
  // afresh from the report and differ from the stored English.
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(hiddenNote(measured), ChromeInspector::hiddenText(report, "Chromium"));
  EXPECT_NE(hiddenNote(measured), measured.hiddenText);
  EXPECT_EQ(gapNote(measured, 4'194'304, 0), ChromeInspector::gapText(report, 4'194'304, 0));
  EXPECT_NE(gapNote(measured, 4'194'304, 0), measured.gap);
  // There is no report to word the note from again, so the stored text is returned even though the
  // language has changed.
  Diagnosis listed("Chromium", Diagnosis::Mode::tabs, std::nullopt, std::nullopt, {}, "as it came");
  EXPECT_EQ(hiddenNote(listed), "as it came");
}

TEST_F(ChromePagesRulesTest, InstallCommandAndMeasurePrompt) {
  // The command shows when three things hold together: a hint is present, the name is exactly
  // "Google Chrome", and the result is not a devtools one. The last three rows each break one of
  // them.
  struct Case {
    std::string app;
    Diagnosis::Mode mode;
    bool hint, shown;
  } cases[] = {{"Google Chrome", Diagnosis::Mode::tabs, true, true},
               {"Google Chrome", Diagnosis::Mode::unavailable, true, true},
               {"Google Chrome", Diagnosis::Mode::devtools, true, false},
               {"Google Chrome Beta", Diagnosis::Mode::tabs, true, false},
               {"Google Chrome", Diagnosis::Mode::tabs, false, false}};
  for (const auto& c : cases) {
    Diagnosis diagnosis(c.app, c.mode);
    if (c.hint) diagnosis.hint = "Install chrome-aide.";
    EXPECT_EQ(showsInstallCommand(diagnosis), c.shown) << c.app << " " << Diagnosis::rawValue(c.mode);
  }

  Diagnosis tabs("Google Chrome", Diagnosis::Mode::tabs);
  EXPECT_TRUE(showsMeasurePrompt(model(), tabs));
  EXPECT_FALSE(showsMeasurePrompt(model(), Diagnosis("Google Chrome", Diagnosis::Mode::devtools)));
  // The prompt follows the endpoint flag at once, with no new start in between.
  world.browser.endpoint = false;
  EXPECT_FALSE(showsMeasurePrompt(model(), tabs));
  world.browser.endpoint = true;
  result(tabs);
  model().start(true, 60);  // a measuring start whose result fell back to a tab listing
  world.tasks->run();
  EXPECT_FALSE(showsMeasurePrompt(model(), tabs));
}

TEST_F(ChromePagesRulesTest, SearchAndFilterOfTheRows) {
  Tab a = browserTab(1, 1, "https://EXAMPLE.com/report", "Quarterly report");
  Tab b = browserTab(1, 2, "https://other.org/", "Other");
  // The third member holds the reasons for recommending a page. The first page has one and the
  // second has none, which is what the filter tells apart.
  std::vector<PageChoice> pages{
      {a, std::nullopt, {"Another page has the same address; keep the copy you need."}},
      {b, std::nullopt, {}}};
  auto titles = [](const std::vector<PageChoice>& shown) {
    std::vector<std::string> out;
    for (const auto& c : shown) out.push_back(c.tab.title);
    return out;
  };
  // A search of nothing but white space keeps every row in its order.
  EXPECT_EQ(titles(visiblePages(pages, " \n ", false)),
            (std::vector<std::string>{"Quarterly report", "Other"}));
  EXPECT_EQ(titles(visiblePages(pages, "example", false)), std::vector<std::string>{"Quarterly report"});
  // The query runs from the end of the title into the start of the address, so a match need not
  // lie within one of them. It also ignores case: "ex" finds "EXAMPLE".
  EXPECT_EQ(titles(visiblePages(pages, "report https://ex", false)),
            std::vector<std::string>{"Quarterly report"});
  EXPECT_EQ(titles(visiblePages(pages, "", true)), std::vector<std::string>{"Quarterly report"});
  // Search and filter must both hold: the second page matches "other" but has no reason to be
  // recommended.
  EXPECT_TRUE(visiblePages(pages, "other", true).empty());
}

// No row shown says what was looked for, in either language: the browser's open pages, or those
// the search (trimmed, on one line, cut when long) or the filter keeps.
TEST_F(ChromePagesRulesTest, NoRowSaysWhatWasLookedFor) {
  // With no page open, the search and the filter are ignored, as the second row shows. A search of
  // only blanks counts as none. A null Chinese text skips that check.
  struct Case {
    const char* what;
    bool anyPage;
    std::string search;
    bool onlyRecommended;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"no browser running", false, "", false, "No open pages of Chromium found.", "未找到 Chromium 打开的页面。"},
      {"nothing open, searched", false, "mail", true, "No open pages of Chromium found.",
       "未找到 Chromium 打开的页面。"},
      {"a search", true, "  mail\n", false, "No page matches “mail”.", "没有与“mail”匹配的页面。"},
      {"a search of recommended", true, "mail", true, "No recommended page matches “mail”.",
       "没有与“mail”匹配的建议页面。"},
      {"recommended", true, " ", true, "No page is recommended for closing.", "没有建议关闭的页面。"},
      {"a long search", true, std::string(70, 'q'), false,
       "No page matches “qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq…”.", nullptr},
      {"a search over lines", true, "a\tb\nc", false, "No page matches “a b c”.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(noPages("Chromium", c.anyPage, c.search, c.onlyRecommended), c.english);
    if (c.chinese != nullptr) {
      // Ends with this block, so the next case starts in English again.
      LanguageScope chinese(Language::simplifiedChinese);
      EXPECT_EQ(noPages("Chromium", c.anyPage, c.search, c.onlyRecommended), c.chinese);
    }
  }
}

TEST_F(ChromePagesRulesTest, LinesOfARow) {
  // The window id is 7 but the row says "Window 1": windows are numbered by their place in the
  // listing, which is why the listing must reach the model first.
  Tab untitled = browserTab(7, 2, "https://news.example.org/feed", "", true);
  Tab unidentified = browserTab(0, 0, "https://x.test/", "X", std::nullopt, false);
  result(Diagnosis("Google Chrome", Diagnosis::Mode::tabs), std::vector<Tab>{untitled});
  // Takes the heap change first and the seconds second, the reverse of their order in Growth. The
  // page's 20.25 prints as 20.2 because it lies exactly between two figures and the tie goes to
  // the even digit.
  auto grow = [](double heapMB, double seconds) {
    return measuredPage("P", "u", "t", 20.25, Growth{seconds, heapMB, 0, 0});
  };
  auto shown = row(model(), {untitled, grow(12.34, 60), {}});
  EXPECT_EQ(shown.title, untitled.url) << "no title: the address";
  EXPECT_EQ(shown.place, "news.example.org · Window 1 · tab 2");
  EXPECT_TRUE(shown.current);
  EXPECT_EQ(shown.growth, "Growth: +12.3 MiB over 60 s");
  EXPECT_EQ(shown.memory, "20.2 MiB");
  EXPECT_FALSE(shown.memoryTip);
  EXPECT_TRUE(shown.selectable) << "a current page can still be ticked";
  EXPECT_EQ(row(model(), {untitled, grow(-0.5, 60), {}}).growth, "Growth: -0.5 MiB over 60 s");
  // A growth over no time, or over an endless time, says nothing, so the line is left out.
  EXPECT_FALSE(row(model(), {untitled, grow(3, 0), {}}).growth);
  EXPECT_FALSE(row(model(), {untitled, grow(3, std::numeric_limits<double>::infinity()), {}}).growth);

  auto plain = row(model(), {unidentified, std::nullopt, {}});
  EXPECT_EQ(plain.place, "x.test") << "no position";
  EXPECT_TRUE(plain.needsRefresh);
  EXPECT_FALSE(plain.selectable);
  EXPECT_EQ(plain.memory, "Not measured");
  EXPECT_EQ(plain.memoryTip, "Pages are measured with “Measure memory”.");
  // One unidentified tab is enough to make this true, and an empty list has none.
  EXPECT_TRUE(lacksIdentities({{unidentified, std::nullopt, {}}}));
  EXPECT_FALSE(lacksIdentities({}));
}

// A page's title is its own text: shown as written, on one line, in the row and in the close
// confirmation, whatever direction controls, marks and line breaks it holds; the tab itself keeps
// its title as the browser gave it, to be told apart when it is closed.
TEST_F(ChromePagesRulesTest, TitlesShowAsWrittenOnOneLine) {
  // Overrides, isolates and their closing characters each turn into one space, while direction
  // marks vanish. Line breaks and tabs also become one space each and are not merged, so "\r\n"
  // leaves two. The address goes through the same treatment, hence its trailing space.
  const struct {
    const char* name;
    std::string title;
    std::string shown;
  } cases[] = {
      {"an override that turns a name around", "\u202eevil\u202c gnp.exe", " evil  gnp.exe"},
      {"isolates and marks", "\u2067abc\u2069\u200f.pdf\u200e\u061c", " abc .pdf"},
      {"line breaks and tabs", "Inbox\n\n(3)\r\nunread\tmail", "Inbox  (3)  unread mail"},
      {"a plain title", "Überblick – 日本語", "Überblick – 日本語"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Tab tab = browserTab(7, 1, "https://a.test/\u202e", c.title);
    result(Diagnosis("Google Chrome", Diagnosis::Mode::tabs), std::vector<Tab>{tab});
    const auto shown = row(model(), {tab, std::nullopt, {}});
    EXPECT_EQ(shown.title, c.shown);
    EXPECT_EQ(shown.address, "https://a.test/ ");
    EXPECT_EQ(closeRequest(model(), {tab}).lines,
              std::vector<std::string>{"Window 1 · tab 1\n" + c.shown + "\nhttps://a.test/ "});
    EXPECT_EQ(tab.title, c.title);
  }
}

// A row without a reading says why it has none: a copy its reading cannot be told apart from, a
// browser's own page, or a page the measurement did not see.
TEST_F(ChromePagesRulesTest, ARowWithoutAReadingSaysWhy) {
  const Tab copy = browserTab(1, 1, "https://b.test/", "B");
  const Tab otherCopy = browserTab(1, 2, "https://b.test/", "B");
  const Tab own = browserTab(1, 3, "chrome://settings/", "Settings");
  const Tab late = browserTab(1, 4, "https://late.test/", "Late");
  const Tab measured = browserTab(1, 5, "https://c.test/", "C");
  Report report;
  // P1 and P2 share title and address with both copies, so 10 and 20 could belong to either tab.
  // P3 fits a single tab and is paired with it.
  report.pages = {measuredPage("P1", copy.url, copy.title, 10), measuredPage("P2", copy.url, copy.title, 20),
                  measuredPage("P3", measured.url, measured.title, 30)};
  result(Diagnosis("Chromium", Diagnosis::Mode::devtools, report), std::vector<Tab>{copy, otherCopy, own, late, measured});
  std::map<std::int64_t, Row> rows;
  for (const auto& choice : model().pages()) rows[choice.tab.index] = row(model(), choice);
  const std::string copies =
      "No unique memory reading matches this tab; identical titles and addresses cannot be paired reliably.";
  EXPECT_EQ(rows[1].memory, "No matched reading");
  EXPECT_EQ(rows[1].memoryTip, copies);
  EXPECT_EQ(rows[2].memoryTip, copies);
  EXPECT_EQ(rows[3].memory, "Not measured");
  EXPECT_EQ(rows[3].memoryTip, "The browser's own pages are not measured.");
  EXPECT_EQ(rows[4].memory, "Not measured");
  EXPECT_EQ(rows[4].memoryTip,
            "This page was not measured: it opened, went to another address or changed its title after the "
            "measurement, or it did not answer.");
  EXPECT_EQ(rows[5].memory, "30.0 MiB");
  EXPECT_FALSE(rows[5].memoryTip);

  // Named by their pages' target ids (as the stand-in lists them), the copies get their own.
  Tab namedCopy = copy;
  namedCopy.browserID = "P1";
  Tab namedOther = otherCopy;
  namedOther.browserID = "P2";
  result(Diagnosis("Chromium", Diagnosis::Mode::devtools, report), std::vector<Tab>{namedCopy, namedOther});
  // Rows from the first result would otherwise stay in the map, as the second listing has just two
  // tabs.
  rows.clear();
  for (const auto& choice : model().pages()) rows[choice.tab.index] = row(model(), choice);
  EXPECT_EQ(rows[1].memory, "10.0 MiB");
  EXPECT_EQ(rows[2].memory, "20.0 MiB");
}

TEST_F(ChromePagesRulesTest, OnlyTheFirstCloseResultOfATabDecides) {
  Tab tab = browserTab(1, 1, "https://a/", "A");
  result(Diagnosis("Google Chrome", Diagnosis::Mode::tabs), std::vector<Tab>{tab});
  // Makes the browser answer "missing" for this tab, which is then asked for twice in one request.
  // The row must say it was not closed once the queued work has run.
  world.browser.closeStatus[tab.selectionID()] = ChromeInspector::TabCloseResult::Status::missing;
  model().close({tab, tab});
  world.tasks->run();
  EXPECT_TRUE(row(model(), {tab, std::nullopt, {}}).notClosed);
}

TEST_F(ChromePagesRulesTest, CloseConfirmation) {
  Tab first = browserTab(7, 1, "https://a.test/", "");
  Tab second = browserTab(7, 2, "https://b.test/", "B");
  result(Diagnosis("Google Chrome", Diagnosis::Mode::tabs), std::vector<Tab>{first, second});
  auto one = closeRequest(model(), {first});
  EXPECT_EQ(one.title, "Close 1 selected page?");
  EXPECT_TRUE(one.destructive);
  // The lines hold place, title and address. An untitled tab shows its address as the title too,
  // so the address appears twice.
  EXPECT_EQ(one.lines, std::vector<std::string>{"Window 1 · tab 1\nhttps://a.test/\nhttps://a.test/"});
  auto two = closeRequest(model(), {first, second});
  EXPECT_EQ(two.title, "Close 2 selected pages?");
  EXPECT_EQ(two.summary,
            "The selected tabs close in Google Chrome. Unsaved input may be lost. Check that you no longer "
            "need these "
            "pages.");
  EXPECT_EQ(two.confirmTitle, "Close and recheck");
}

}  // namespace
}  // namespace ostrel::testing

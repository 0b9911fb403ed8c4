/*
 * Checks how measured browser numbers become findings and the sentences shown for them: which
 * growth counts as a leak, what advice follows, and how heaps, hidden pages and repeated addresses
 * are worded. The inputs are built by hand, so no browser is started. The texts are compared as
 * whole English sentences, so the one test that switches the language has to switch it back before
 * it can end.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OstrelL10n/L10n.h"

namespace ostrel::ChromeInspector {
namespace {

// Growth holds seconds, heap in MiB, nodes and listeners, in that order. With 150 listeners, 10
// more nodes is under a tenth (15) and counts as flat, while 20 does not. Heap must pass both a
// least growth and a rate: 3 MiB in 180 s is only 1 MiB per minute. Nodes go by rate alone, so 500
// in 30 s is 1000 per minute and just enough.
TEST(Leak, ListenersThenHeapThenNodesPerMinute) {
  struct Case {
    const char* name;
    Growth growth;
    std::optional<Leak> leak;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"listeners while nodes stay flat", {30, 0, 10, 150}, Leak::listeners},
      {"listeners with nodes not below a tenth", {30, 0, 20, 150}, std::nullopt},
      {"listeners with nodes falling a little", {30, 0, -14, 150}, Leak::listeners},
      {"too few listeners", {30, 0, 0, 99}, std::nullopt},
      {"heap under the least growth", {0.5, 1.9, 0, 0}, std::nullopt},
      {"heap 1 MiB per minute", {180, 3, 0, 0}, std::nullopt},
      {"heap 3 MiB per minute", {60, 3, 0, 0}, Leak::heap},
      {"half a second counts as one", {0.5, 2, 16, 0}, Leak::heap},
      {"1000 nodes per minute", {30, 0, 500, 0}, Leak::nodes},
      {"999 nodes per minute", {60, 0, 999, 0}, std::nullopt},
      {"shrinking nodes", {30, 0, -5000, 0}, std::nullopt},
      {"nodes over two minutes", {120, 0, 2000, 0}, Leak::nodes},
      {"interval that is no number", {nan, 5, 5000, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows share one assertion line, so the trace tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leak(c.growth, Limits()), c.leak);
  }
}

TEST(Advice, NamesTheGrowthAndTheWholeSeconds) {
  // Seconds are rounded to the nearest whole: 29.5 reads as 30 here and 0.4 as 0 below.
  EXPECT_EQ(advice(Leak::listeners, {29.5, 0, 3, 150}),
            "It added 150 event listeners in 30 s while the node count stayed similar. This may indicate a "
            "listener "
            "leak; reload the page and check again.");
  EXPECT_EQ(advice(Leak::nodes, {0.4, 0, 12000, 0}),
            "It keeps adding page elements (12000 in 0 s), like an endless feed. Reload it now and then.");
  EXPECT_EQ(advice(Leak::heap, {60, 1536, 0, 0}),
            "Its memory grew 1.5 GiB in 60 s. If it keeps growing, reload or close it.");
}

Report heaps(double pages, double workers, double hidden) {
  Report report;
  report.pagesHeapMB = pages;
  report.workersHeapMB = workers;
  report.hiddenHeapMB = hidden;
  return report;
}

TEST(GapText, ComparesThePagesJavaScriptWithTheBrowser) {
  // The browser's total is in KiB and the heaps are in MiB: 2097152 KiB is 2.0 GiB. An unknown GPU
  // size leaves out its bracket.
  EXPECT_EQ(
      gapText(heaps(1.5, 0, 0), 2097152, std::nullopt),
      "Pages' JavaScript uses 1.5 MiB of the 2.0 GiB the browser uses. The rest is the GPU process, images, "
      "video and drawing, and extensions.");
  // The three heaps are added, 100 + 20 + 4 = 124. A GPU size of 0 is known, so it is printed.
  EXPECT_EQ(gapText(heaps(100, 20, 4), 4194304, 0),
            "Pages' JavaScript uses 124 MiB of the 4.0 GiB the browser uses. The rest is the GPU process (0 "
            "B), images, "
            "video and drawing, and extensions.");
  EXPECT_EQ(gapText(heaps(1, 0, 0), 1048576, -5), gapText(heaps(1, 0, 0), 1048576, 0));
  // No sentence without a positive browser total, nor with a heap that is infinite or negative.
  EXPECT_FALSE(gapText(heaps(1, 0, 0), 0, std::nullopt));
  EXPECT_FALSE(gapText(heaps(1, 0, 0), std::nullopt, 5));
  EXPECT_FALSE(gapText(heaps(std::numeric_limits<double>::infinity(), 0, 0), 1048576, std::nullopt));
  EXPECT_FALSE(gapText(heaps(-1, 0, 0), 1048576, std::nullopt));
}

TEST(GapText, ChineseSentencesJoinWithoutASpace) {
  L10n::setOverride(Language::simplifiedChinese);
  const auto text = gapText(heaps(1.5, 0, 0), 2097152, std::nullopt);
  // Cleared before the assertions, because a failed ASSERT_TRUE leaves the test at once and later
  // tests would then get Chinese texts.
  L10n::setOverride(std::nullopt);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("。其余"), std::string::npos) << *text;
}

TEST(HiddenText, StaleRecordsFirstThenPagesInNoWindow) {
  Report report;
  EXPECT_FALSE(hiddenText(report, "Chromium"));
  report.stale = 2;
  report.hidden = 3;
  report.hiddenHeapMB = 12.5;
  EXPECT_EQ(hiddenText(report, "Chromium"),
            "2 stale chrome-aide records (not real pages, no memory): reload or update the chrome-aide "
            "extension to "
            "clear them. 3 pages in no window (likely automation tools), 12.5 MiB of JavaScript.");
  // Without stale records their sentence goes entirely, and a heap that is no number prints as a
  // dash.
  report.stale = 0;
  report.hiddenHeapMB = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(hiddenText(report, "Chromium"),
            "3 pages in no window (likely automation tools), — of JavaScript.");
}

TEST(UnmeasuredText, OneIsSingularEverythingElsePlural) {
  EXPECT_EQ(unmeasuredText(1), "1 more page was not measured (asleep, a browser page, or it refused)");
  EXPECT_EQ(unmeasuredText(0), "0 more pages were not measured (asleep, browser pages, or they refused)");
  EXPECT_EQ(unmeasuredText(2), "2 more pages were not measured (asleep, browser pages, or they refused)");
}

TEST(Duplicates, AddressesShownMoreThanOnceMostFirst) {
  std::vector<Tab> tabs;
  for (const char* url : {"A", "B", "A", "C", "B", "A", "", "about:blank", "about:blank"}) {
    // Titles count from t0, so the expected t0 and t1 show that a duplicate takes the title of its
    // first tab.
    tabs.push_back(Tab{1, static_cast<std::int64_t>(tabs.size() + 1), url,
                       std::string("t") + std::to_string(tabs.size()), std::nullopt, std::nullopt,
                       std::nullopt});
  }
  // A is open three times and B twice. C is open once, and about:blank is left out although it is
  // open twice.
  EXPECT_EQ(duplicates(tabs), (std::vector<Duplicate>{{"A", "t0", 3}, {"B", "t1", 2}}));
  EXPECT_TRUE(duplicates({tabs[0], tabs[1], tabs[3]}).empty());
}

}  // namespace
}  // namespace ostrel::ChromeInspector

/*
 * Pins down what pageChoices makes of a list of tabs, an optional report of measured pages and a
 * flag for stale readings. Each tab comes back as a choice that may hold a measured page and
 * reasons for closing it. Readings reach a tab first by the page's target id, then by address and
 * title, and a growth reason depends on that pairing. The helpers build tabs and pages that differ
 * only in what a test is about, and results are compared with the full reason texts. Choices come
 * back in window and index order, which some tests rely on when they look at fixed positions.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace ostrel::ChromeInspector {
namespace {

// The date has a fraction that binary holds exactly, so it prints as 100.25 in the choice id
// checked at the end of these tests.
const ProcessIdentity chrome{812, 501, dateFromSeconds(100.25),
                             "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
// Both texts are compared whole with what pageChoices returns, so a change of wording there has to
// be made here too.
const char* duplicateReason = "Another page has the same address; keep the copy you need.";
const char* growthReason =
    "This page grew between two readings. If you no longer need it, consider closing it.";

// The browserID comes from the position: window 3, index 1 gives "301". It differs between tabs as
// long as an index stays below 100. An empty `active` means the browser did not say whether the
// tab is in use.
Tab tab(std::int64_t window, std::int64_t index, std::string url, std::optional<bool> active,
        std::string title = "T") {
  return Tab{window, index, std::move(url), std::move(title), std::to_string(window * 100 + index),
             active, chrome};
}

Report reportWith(std::vector<Page> pages) {
  Report report;
  report.pages = std::move(pages);
  return report;
}

// The id is built from the address alone, so two pages with one address also share an id. Its "P-"
// prefix matches no browserID that tab() makes, which leaves address and title as the only way to
// pair.
Page leaking(const std::string& url, const std::string& title, double seconds) {
  return Page{"P-" + url, url, title, 80, 100, 10, Growth{seconds, 5, 0, 0}, Leak::heap, "advice"};
}

TEST(PageChoices, DuplicateCopiesAreOfferedButTheOneInUseIsKept) {
  struct Case {
    const char* name;
    std::vector<std::optional<bool>> active;
    std::vector<bool> duplicate;  // which get the duplicate reason
  };
  // One copy always stays without a reason: the active one if there is one, otherwise the first.
  // An unknown first copy is kept in the same way as an inactive one.
  const std::vector<Case> cases = {
      {"inactive, active, inactive", {false, true, false}, {true, false, true}},
      {"all inactive", {false, false, false}, {false, true, true}},
      {"unknown, inactive, inactive", {std::nullopt, false, false}, {false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tab> tabs;
    for (std::size_t i = 0; i < c.active.size(); ++i) {
      tabs.push_back(tab(1, static_cast<std::int64_t>(i + 1), "https://same.test/", c.active[i],
                         "T" + std::to_string(i)));
    }
    auto choices = pageChoices(tabs, std::nullopt, false);
    // Tab i was given index i + 1, so sorting by index lines the choices up with the expectations
    // whatever order they come in; the order has a test of its own.
    std::sort(choices.begin(), choices.end(),
              [](const auto& a, const auto& b) { return a.tab.index < b.tab.index; });
    for (std::size_t i = 0; i < choices.size(); ++i) {
      EXPECT_EQ(!choices[i].reasons.empty(), c.duplicate[i]) << i;
      EXPECT_EQ(choices[i].recommended(), c.duplicate[i]) << i;
    }
  }
}

TEST(PageChoices, GrowthCountsOnlyForAMeasuredPageOverHalfAMinuteOrMore) {
  struct Case {
    const char* name;
    Report report;
    bool stale;
    bool grows;
  };
  // Sits exactly on the 30 second bound, so the cases built with it show that the bound itself
  // counts and that only staleness or a bad timestamp takes the reason away.
  const auto withTime = [](std::optional<bool> invalid) {
    Report r = reportWith({leaking("https://g.test/", "G", 30.0)});
    r.invalidTimestamp = invalid;
    return r;
  };
  // At 60 seconds the duration is long enough, so the missing leak is the only thing that can hold
  // the reason back.
  Report noLeak = reportWith({leaking("https://g.test/", "G", 60)});
  noLeak.pages[0].leak.reset();
  // Infinity would pass a plain "at least 30" comparison, so the duration must be checked for
  // being finite as well.
  const std::vector<Case> cases = {
      {"30 s", withTime(std::nullopt), false, true},
      {"29.9 s", reportWith({leaking("https://g.test/", "G", 29.9)}), false, false},
      {"infinite", reportWith({leaking("https://g.test/", "G", std::numeric_limits<double>::infinity())}),
       false, false},
      {"not a number",
       reportWith({leaking("https://g.test/", "G", std::numeric_limits<double>::quiet_NaN())}), false, false},
      {"growth without a leak", noLeak, false, false},
      {"stale readings", withTime(std::nullopt), true, false},
      {"invalid times", withTime(true), false, false},
      {"another title", reportWith({leaking("https://g.test/", "Other", 60)}), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A lone inactive tab cannot be a duplicate, so its reasons are either the growth text or
    // nothing.
    const auto choices = pageChoices({tab(1, 1, "https://g.test/", false, "G")}, c.report, c.stale);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].reasons,
              c.grows ? std::vector<std::string>{growthReason} : std::vector<std::string>{});
  }
}

TEST(PageChoices, MeasuredPagesBelongOnlyToAnUnambiguousTab) {
  const Report report = reportWith({leaking("https://a.test/", "A", 60), leaking("https://b.test/", "B", 60),
                                    leaking("https://b.test/", "B", 60)});
  // Two tabs compete for the one page of a.test, one tab faces two pages of b.test, and c.test has
  // no page. None gets a reading, because a guess could put one copy's memory on another.
  const auto choices =
      pageChoices({tab(1, 1, "https://a.test/", false, "A"), tab(1, 2, "https://a.test/", false, "A"),
                   tab(1, 3, "https://b.test/", false, "B"), tab(1, 4, "https://c.test/", false, "C")},
                  report, false);
  for (const auto& choice : choices) EXPECT_FALSE(choice.measured) << choice.tab.index;

  // The same report with one a.test tab left is no longer ambiguous, so the reading is given.
  const auto single = pageChoices({tab(1, 1, "https://a.test/", false, "A")}, report, false);
  ASSERT_TRUE(single[0].measured);
  EXPECT_EQ(single[0].measured->id, "P-https://a.test/");
}

// A tab named by a measured page's target id (as the osascript stand-in names its tabs) is that
// page's, so each copy of a page open twice gets its own reading; the tabs and pages left pair by
// address and title as before.
TEST(PageChoices, ATabNamedByAPagesTargetIdGetsThatPagesReading) {
  Page first = leaking("https://b.test/", "B", 60);
  first.id = "PB1";
  first.heapMB = 12;
  Page second = first;
  second.id = "PB2";
  second.heapMB = 30;
  // The second page is listed first on purpose: pairing by order would give the first tab 30 MB
  // instead of 12.
  const Report report = reportWith({second, first, leaking("https://c.test/", "C", 60)});
  Tab copyOne = tab(1, 1, "https://b.test/", false, "B");
  copyOne.browserID = "PB1";
  Tab copyTwo = tab(1, 2, "https://b.test/", true, "B");
  copyTwo.browserID = "PB2";
  Tab other = tab(1, 3, "https://c.test/", false, "C");  // named otherwise: paired by address
  auto choices = pageChoices({copyOne, copyTwo, other}, report, false);
  std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.tab.index < b.tab.index; });
  ASSERT_TRUE(choices[0].measured && choices[1].measured && choices[2].measured);
  EXPECT_EQ(choices[0].measured->heapMB, 12);
  EXPECT_EQ(choices[1].measured->heapMB, 30);
  EXPECT_EQ(choices[2].measured->id, "P-https://c.test/");
  // The other copy is active, so this one is the duplicate, and its own reading adds the growth
  // reason after it.
  EXPECT_EQ(choices[0].reasons, (std::vector<std::string>{duplicateReason, growthReason}));

  // One copy named, the other not: the page its name takes is no longer the other's to share,
  // so the other copy pairs with the one page left of that address and title.
  Tab unnamed = copyTwo;
  // Matches no page id. PB1 is already taken by name, so PB2 is the single candidate left for this
  // tab.
  unnamed.browserID = "157";
  choices = pageChoices({copyOne, unnamed}, report, false);
  std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.tab.index < b.tab.index; });
  ASSERT_TRUE(choices[0].measured && choices[1].measured);
  EXPECT_EQ(choices[0].measured->id, "PB1");
  EXPECT_EQ(choices[1].measured->id, "PB2");
}

TEST(PageChoices, OnlyClosableInactiveWebPagesGetReasonsDuplicateFirst) {
  // Each of these three tabs is passed in twice below, so it would earn the duplicate reason if
  // its address or missing process did not rule it out.
  Tab internal = tab(1, 1, "about:blank", false);
  Tab empty = tab(1, 2, "", false);
  Tab noProcess = tab(1, 3, "https://x.test/", false);
  noProcess.browserProcess.reset();
  const Report report = reportWith({leaking("https://both.test/", "Second", 60)});
  auto choices = pageChoices({internal, internal, empty, empty, noProcess, noProcess,
                              tab(2, 1, "https://both.test/", std::nullopt, "First"),
                              tab(2, 2, "https://both.test/", false, "Second")},
                             report, false);
  ASSERT_EQ(choices.size(), 8u);
  // The six excluded tabs are in window 1 and sort first, so the pair from window 2 lands at
  // positions 6 and 7.
  EXPECT_EQ(choices[7].tab.title, "Second");
  EXPECT_EQ(choices[7].reasons, (std::vector<std::string>{duplicateReason, growthReason}));
  EXPECT_TRUE(choices[7].recommended());
  // Position 6 is the copy whose activity is unknown: it is the one kept, and the growth belongs
  // to the other title.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(choices[i].reasons.empty()) << i;
    EXPECT_FALSE(choices[i].recommended()) << i;
  }
  EXPECT_TRUE(pageChoices({}, report, false).empty());
}

// The list keeps the tab strips' order (window, then index): a recommended copy of a page stays
// where the browser shows it rather than moving to the top.
TEST(PageChoices, FollowTheTabStripsWithRecommendationsInPlace) {
  // Given out of order, so the expected order can only come from sorting by window and then index.
  const auto choices = pageChoices({tab(2, 2, "https://u.test/", false), tab(1, 5, "https://v.test/", false),
                                    tab(2, 1, "https://w.test/", false), tab(3, 1, "https://d.test/", false),
                                    tab(3, 2, "https://d.test/", true)},
                                   std::nullopt, false);
  std::vector<std::pair<std::int64_t, std::int64_t>> order;
  std::vector<bool> recommended;
  for (const auto& c : choices) {
    order.emplace_back(c.tab.window, c.tab.index);
    recommended.push_back(c.recommended());
  }
  EXPECT_EQ(order,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 5}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}));
  EXPECT_EQ(recommended, (std::vector<bool>{false, false, false, true, false})) << "the copy not in use";
  // The id joins the process's first number, its date in seconds and the tab's browserID, here 3 *
  // 100 + 1.
  EXPECT_EQ(choices[3].id(), "812:100.25:301");
}

}  // namespace
}  // namespace ostrel::ChromeInspector

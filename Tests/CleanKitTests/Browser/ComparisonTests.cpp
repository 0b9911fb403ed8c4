/*
 * Checks how diagnose turns one or two snapshots of browser targets into a report with ranked
 * pages, growth, leaks, duplicates and worker sites. The helpers page and worker build targets
 * from sizes in MiB, and the tests put them in snapshots timed in milliseconds. The later snapshot
 * is the first argument of diagnose and the earlier one the second; without an earlier one nothing
 * is compared. The last test covers site, whose names match those the busy workers are grouped
 * under.
 */
#include "CleanKit/Browser/ChromeInspector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel::ChromeInspector {
namespace {

constexpr double MB = 1048576.0;

// Targets hold bytes while the report speaks of MiB, hence the conversion. The default counts are
// equal in every round, so a page grows only in what its test spells out.
Target page(const std::string& id, const std::string& url, double heapMB, double nodes = 100,
            double listeners = 10) {
  Target target{id, "page", url, "title " + id};
  target.heap = heapMB * MB;
  target.nodes = nodes;
  target.listeners = listeners;
  return target;
}

// With nullopt the heap stays unmeasured: the worker is still counted but adds nothing to the heap
// total.
Target worker(const std::string& id, const std::string& url, std::optional<double> heapMB) {
  Target target{id, "worker", url, ""};
  if (heapMB) target.heap = *heapMB * MB;
  return target;
}

std::vector<std::string> ids(const std::vector<Page>& pages) {
  std::vector<std::string> list;
  for (const auto& p : pages) list.push_back(p.id);
  return list;
}

TEST(Diagnose, OneRoundListsPagesLargestFirstWithoutGrowth) {
  std::vector<Target> rows;
  // The rows go in smallest first, so the expected order cannot come from keeping the input order.
  for (int i = 1; i <= 7; ++i)
    rows.push_back(page("P" + std::to_string(i), "https://s" + std::to_string(i) + ".test/", i));
  const Report report = diagnose(Snapshot(1765550000000.0, rows), std::nullopt);

  EXPECT_EQ(ids(report.pages), (std::vector<std::string>{"P7", "P6", "P5", "P4", "P3", "P2", "P1"}));
  EXPECT_EQ(ids(report.largest), (std::vector<std::string>{"P7", "P6", "P5", "P4", "P3"}));
  EXPECT_TRUE(report.leaking.empty());
  // These stay empty and are not zero: nothing was compared, which differs from comparing and
  // finding no growth.
  EXPECT_FALSE(report.seconds);
  EXPECT_FALSE(report.comparedPages);
  EXPECT_FALSE(report.comparisonSkipped);
  EXPECT_FALSE(report.invalidTimestamp);
  // The sizes 1 to 7 MiB add up to 28, so the total covers all the pages and not just the five
  // largest.
  EXPECT_DOUBLE_EQ(report.pagesHeapMB, 28);
  EXPECT_EQ(secondsSince1970(report.sampled), 1765550000.0);
}

TEST(Diagnose, TwoRoundsAMinuteApartFindTheGrowth) {
  const Snapshot before(1765550000000.0,
                        {page("A", "https://a.test/", 50), page("B", "https://b.test/", 20, 100, 10),
                         page("C", "https://c.test/", 10, 100, 10)});
  const Snapshot after(1765550060000.0,
                       {page("A", "https://a.test/", 54), page("B", "https://b.test/", 20, 110, 300),
                        page("C", "https://c.test/", 10.5, 2000, 10)});
  const Report report = diagnose(after, before);

  EXPECT_EQ(report.seconds, 60.0);
  EXPECT_EQ(report.comparedPages, 3);
  EXPECT_EQ(report.comparisonSkipped, 0);
  EXPECT_FALSE(report.invalidTimestamp);
  const auto a =
      *std::find_if(report.pages.begin(), report.pages.end(), [](const Page& p) { return p.id == "A"; });
  // 54 - 50 = 4 MiB over 60 s; the counts were left at their defaults and cancel out to 0.
  EXPECT_EQ(a.growth, (Growth{60, 4, 0, 0}));
  EXPECT_EQ(a.leak, Leak::heap);
  EXPECT_EQ(a.advice, "Its memory grew 4.0 MiB in 60 s. If it keeps growing, reload or close it.");
  // Listener leaks first whatever their score (B: 2.9), then the larger score (A: 4.0, C: 2.4).
  EXPECT_EQ(ids(report.leaking), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(report.leaking[0].leak, Leak::listeners);
  EXPECT_EQ(report.leaking[2].leak, Leak::nodes);
  // The ranking by size is left empty in a report that names leaks.
  EXPECT_TRUE(report.largest.empty());
}

TEST(Diagnose, PagesThatCannotBeComparedAreSkippedNotCompared) {
  Target navigated = page("N", "https://n.test/", 30);
  // Same id and address but another navigation start: the page was loaded anew, so 30 against 10
  // MiB would compare two different documents.
  navigated.navigationStart = 200;
  Target navigatedBefore = page("N", "https://n.test/", 10);
  navigatedBefore.navigationStart = 100;
  Target unusableBefore = page("U", "https://u.test/", 10);
  // One negative count spoils the whole earlier row, even though its heap is usable.
  unusableBefore.listeners = -1;
  // M keeps its id but changes its address. The second D row holds 99 MiB, so comparing with it
  // would give 13 - 99 = -86 where the first row gives 3.
  const Snapshot before(1000.0, {navigatedBefore, page("M", "https://old.test/", 10), unusableBefore,
                                 page("D", "https://d.test/", 10), page("D", "https://other.test/", 99)});
  const Snapshot after(61000.0,
                       {navigated, page("M", "https://moved.test/", 30), page("U", "https://u.test/", 30),
                        page("D", "https://d.test/", 13), page("New", "https://new.test/", 5)});
  const Report report = diagnose(after, before);
  EXPECT_EQ(report.comparedPages, 1);  // only D, against the first of its two earlier rows
  // N, M, U and New: a page without any earlier row counts as skipped too.
  EXPECT_EQ(report.comparisonSkipped, 4);
  const auto d =
      *std::find_if(report.pages.begin(), report.pages.end(), [](const Page& p) { return p.id == "D"; });
  ASSERT_TRUE(d.growth);
  EXPECT_DOUBLE_EQ(d.growth->heapMB, 3);
}

TEST(Diagnose, UnusableTimesLeaveNoIntervalAndSayWhy) {
  struct Case {
    const char* name;
    double before;
    double after;
    // Whether the later time is valid on its own, which decides if the report can still say when
    // it was sampled.
    bool laterUsable;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Times are milliseconds. 90000000 is 25 hours, one more than the longest interval, and
  // 253402300800000 is the first moment of the year 10000, so in the last case both times are out
  // of range.
  const std::vector<Case> cases = {
      {"more than a day apart", 0, 90000000, true},
      {"later before earlier", 60000, 0, true},
      {"equal times", 5000, 5000, true},
      {"later negative", 0, -1, false},
      {"later infinite", 0, infinity, false},
      {"later not a number", 0, nan, false},
      {"earlier after the year 9999", 253402300800000.0, 253402300800001.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before(c.before, {page("A", "https://a.test/", 1), page("B", "https://b.test/", 1)});
    const Snapshot after(c.after, {page("A", "https://a.test/", 9), page("B", "https://b.test/", 1)});
    const Report report = diagnose(after, before);
    EXPECT_FALSE(report.seconds);
    EXPECT_EQ(report.invalidTimestamp, true);
    EXPECT_EQ(report.comparedPages, 0);
    EXPECT_EQ(report.comparisonSkipped, 2);
    // A went from 1 to 9 MiB, but without a usable interval no leak is named.
    EXPECT_TRUE(report.leaking.empty());
    if (!c.laterUsable) {
      // The 0 here stands for no usable time, so a reader of sampled has to look at
      // invalidTimestamp before showing it as a date.
      EXPECT_EQ(secondsSince1970(report.sampled), 0);
    }
  }
  EXPECT_EQ(diagnose(Snapshot(-5, {}), std::nullopt).invalidTimestamp, true);
  // Exactly one day is still accepted, and 0 is a valid earlier time.
  EXPECT_EQ(diagnose(Snapshot(86400000, {}), Snapshot(0, {})).seconds, 86400);
}

TEST(Diagnose, CountsWhatIsNotAMeasuredPage) {
  Target noHeap = page("X", "https://x.test/", 1);
  noHeap.heap.reset();
  Target noCounts = page("Y", "https://y.test/", 2);
  // Missing counts are read as 0 and Y stays listed, whereas X, without a heap, is set aside as
  // unmeasured.
  noCounts.nodes.reset();
  noCounts.listeners.reset();
  // 1e19 is more than a signed 64-bit integer can hold, about 9.22e18, so the row ends up
  // unmeasured.
  Target hugeNodes = page("Z", "https://z.test/", 1, 1e19);
  Target internal{"I", "page", "chrome://settings/", "Settings"};
  Target hidden = page("H", "", 3);
  hidden.ghost = false;
  Target stale{"S", "page", "", ""};
  stale.ghost = true;
  Target unprobed{"Q", "page", "", ""};
  const Report report = diagnose(
      Snapshot(1000.0, {noHeap, noCounts, hugeNodes, internal, hidden, stale, unprobed}), std::nullopt);
  EXPECT_EQ(ids(report.pages), (std::vector<std::string>{"Y"}));
  EXPECT_EQ(report.pages[0].nodes, 0);
  EXPECT_EQ(report.unmeasured, 3);  // X, Z and the internal page
  EXPECT_EQ(report.hidden, 1);
  EXPECT_DOUBLE_EQ(report.hiddenHeapMB, 3);
  // S has ghost set to true and Q has it unset, and both count as stale; the explicit false is
  // what made H hidden.
  EXPECT_EQ(report.stale, 2);
}

TEST(Diagnose, GroupsDuplicateAddressesAndBusyWorkerSites) {
  // about:blank is there twice as well, yet it is not reported as a duplicate.
  std::vector<Target> rows = {page("1", "https://a.test/", 1), page("2", "https://a.test/", 1),
                              page("3", "https://b.test/", 1), page("4", "https://a.test/", 1),
                              page("5", "https://b.test/", 1), page("6", "about:blank", 1),
                              page("7", "about:blank", 1)};
  // A group takes the title of its first page, so this one must not appear in the result.
  rows[1].title = "second title";
  // Both sites get twelve workers so that the tie rule decides: alpha holds 12 MiB and beta 6, and
  // beta still comes first.
  for (int i = 0; i < 12; ++i)
    rows.push_back(worker("wa" + std::to_string(i), "https://www.alpha.test/w.js", 1));
  for (int i = 0; i < 12; ++i)
    rows.push_back(worker("wb" + std::to_string(i), "https://beta.test/w.js", 0.5));
  // Nine workers are too few for a place in the list of sites, but they count in the total of 33.
  for (int i = 0; i < 9; ++i)
    rows.push_back(worker("wc" + std::to_string(i), "not an address", std::nullopt));
  const Report report = diagnose(Snapshot(1000.0, rows), std::nullopt);

  ASSERT_EQ(report.duplicates.size(), 2u);
  EXPECT_EQ(report.duplicates[0], (Duplicate{"https://a.test/", "title 1", 3}));
  EXPECT_EQ(report.duplicates[1], (Duplicate{"https://b.test/", "title 3", 2}));
  ASSERT_EQ(report.workers.size(), 2u);
  EXPECT_EQ(report.workers[0].site, "beta.test");  // equal counts: the later text first
  EXPECT_EQ(report.workers[1], (SiteWorkers{"alpha.test", 12, 12}));
  EXPECT_EQ(report.workerCount, 33);
  // 12 x 1 + 12 x 0.5 = 18; the nine unmeasured workers add nothing.
  EXPECT_DOUBLE_EQ(report.workersHeapMB, 18);
}

TEST(Site, HostWithoutWwwElseTheAddressItself) {
  EXPECT_EQ(site("https://www.example.com/feed"), "example.com");
  EXPECT_EQ(site("https://WWW.example.com/"), "WWW.example.com");  // only the lower-case prefix goes
  // The port is dropped, so servers on one host fall under the same name.
  EXPECT_EQ(site("https://api.example.com:8443/x"), "api.example.com");
  EXPECT_EQ(site("chrome-extension://abcdef/sw.js"), "abcdef");
  EXPECT_EQ(site("not an address"), "not an address");
  // A file address like this has no host, so it comes back whole, as text that is no address does.
  EXPECT_EQ(site("file:///tmp/x.js"), "file:///tmp/x.js");
  EXPECT_EQ(site(""), "");
}

}  // namespace
}  // namespace ostrel::ChromeInspector

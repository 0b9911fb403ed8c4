// Comparing two measuring rounds into a report.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Browser/ReportParts.h"

#include <cmath>
#include <unordered_map>

namespace ostrel::ChromeInspector {
namespace {

using namespace ReportParts;

// Turns one or two snapshots of browser targets into a Report. The later snapshot supplies the
// pages, workers and leftover records, while the earlier one serves as a lookup by target id for
// working out growth. Growth needs a valid interval between the snapshots and a page that has kept
// its address and navigation; otherwise the page is listed without it. The sorting, leak and site
// helpers shared with the tool's report do the rest.
bool usable(const std::optional<double>& value) {
  return value && ReportParts::usable(*value);
}
bool isWorker(const Target& target) {
  return target.type == "worker" || target.type == "service_worker";
}

// The page has not navigated between the rounds: both start times absent, or both present,
// finite, not negative and equal.
bool sameNavigation(const std::optional<double>& earlier, const std::optional<double>& later) {
  if (!earlier && !later) return true;
  return earlier && later && std::isfinite(*earlier) && *earlier >= 0 && *earlier == *later;
}

}  // namespace

Report diagnose(const Snapshot& after, const std::optional<Snapshot>& before, const Limits& limits) {
  std::unordered_map<std::string, const Target*> earlier;
  if (before) {
    // The map holds pointers into the earlier snapshot, which has to stay unchanged while they are
    // used.
    for (const auto& row : before->rows) earlier.emplace(row.targetId, &row);  // the first row of an id wins
  }

  const bool laterGood = usableTime(after.at);
  const bool timesGood = laterGood && (!before || usableTime(before->at));
  std::optional<double> seconds;
  if (laterGood && before && usableTime(before->at)) {
    const double interval = (after.at - before->at) / 1000;
    // Snapshots 60,000 ms apart give 60 seconds. Equal or reversed times, or more than a day
    // between them, leave the interval empty, and then no page gets growth.
    if (interval > 0 && interval <= 86400) seconds = interval;
  }

  Report report;
  std::int64_t compared = 0;
  std::int64_t skipped = 0;
  for (const auto& row : after.rows) {
    // Pages without an address are counted further down, as hidden or stale.
    if (row.type != "page" || row.url.empty()) continue;
    const double nodes = row.nodes.value_or(0);
    const double listeners = row.listeners.value_or(0);
    if (!usable(row.heap) || !usable(nodes) || !usable(listeners)) {
      ++report.unmeasured;
      continue;
    }
    Page page{row.targetId,
              row.url,
              row.title,
              *row.heap / bytesPerMB,
              static_cast<std::int64_t>(nodes),
              static_cast<std::int64_t>(listeners),
              std::nullopt,
              std::nullopt,
              std::nullopt};

    const auto found = earlier.find(row.targetId);
    const Target* old = found == earlier.end() ? nullptr : found->second;
    // The same id is not enough: after a reload or a move to another address, the difference would
    // compare two different documents.
    if (seconds && old && old->type == "page" && old->url == row.url &&
        sameNavigation(old->navigationStart, row.navigationStart) && usable(old->heap) &&
        usable(old->nodes.value_or(0)) && usable(old->listeners.value_or(0))) {
      ++compared;
      // Later minus earlier, so 1,200 nodes then 1,500 gives 300, and a page that shrank gets a
      // negative change.
      page.growth = Growth{*seconds, (*row.heap - *old->heap) / bytesPerMB,
                           page.nodes - static_cast<std::int64_t>(old->nodes.value_or(0)),
                           page.listeners - static_cast<std::int64_t>(old->listeners.value_or(0))};
      page.leak = leak(*page.growth, limits);
      if (page.leak) page.advice = advice(*page.leak, *page.growth);
    } else if (before) {
      // Counts measured pages that could not be compared, including those opened since the first
      // snapshot. With a single snapshot nothing is skipped.
      ++skipped;
    }
    report.pages.push_back(std::move(page));
  }

  orderByHeap(report.pages);
  report.leaking = ReportParts::leaking(report.pages);
  report.largest = ReportParts::largest(report.pages);

  // Addresses open more than once, counted as the tabs of the page targets would be.
  std::vector<Tab> pageTabs;
  // Goes over the rows again rather than the report's pages, so that unmeasured pages count as
  // copies too.
  for (const auto& row : after.rows) {
    if (row.type == "page") pageTabs.emplace_back(0, 0, row.url, row.title);
  }
  report.duplicates = duplicates(pageTabs);

  std::unordered_map<std::string, std::size_t> siteAt;
  std::vector<SiteWorkers> sites;
  for (const auto& row : after.rows) {
    if (!isWorker(row)) continue;
    // The map keeps each site's position in the list, which stays right when the list grows and
    // moves its elements. A site already seen keeps its first position, and its worker is added
    // there.
    const auto [at, isNew] = siteAt.emplace(site(row.url), sites.size());
    if (isNew) sites.push_back(SiteWorkers{at->first, 0, 0});
    ++sites[at->second].count;
    sites[at->second].heapMB += heapMB(row.heap);
    report.workersHeapMB += heapMB(row.heap);
    ++report.workerCount;
  }
  report.workers = busySites(std::move(sites), limits.workers);

  for (const auto& row : after.rows) {
    if (row.type != "page" || !row.url.empty()) continue;
    // Only an explicit false means hidden; a true or missing ghost value counts the row as stale.
    if (row.ghost == false) {
      ++report.hidden;
      report.hiddenHeapMB += heapMB(row.heap);
    } else {
      ++report.stale;
    }
  }
  for (const auto& page : report.pages) report.pagesHeapMB += page.heapMB;

  report.sampled = dateFromSeconds(laterGood ? after.at / 1000 : 0);
  report.seconds = seconds;
  // The report is also flagged when both times are usable alone but give no valid interval, for
  // example when they are equal.
  if (!timesGood || (before && !seconds)) report.invalidTimestamp = true;
  if (before) {
    report.comparedPages = compared;
    report.comparisonSkipped = skipped;
  }
  return report;
}

std::string site(const std::string& address) {
  const auto url = Url::parse(address);
  if (!url || !url->host) return address;
  const std::string& host = *url->host;
  return host.starts_with("www.") ? host.substr(4) : host;
}

}  // namespace ostrel::ChromeInspector

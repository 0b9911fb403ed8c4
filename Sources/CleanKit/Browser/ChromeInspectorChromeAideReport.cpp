// The sibling tool's report as the system's own report.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Browser/ReportParts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::ChromeInspector {
namespace {

using namespace ReportParts;

// A change the tool reports: finite and strictly between -2^63 and 2^63.
bool usableChange(double value) {
  // The bounds keep the later conversion to a 64-bit integer defined; NaN and infinities are
  // turned away first.
  return std::isfinite(value) && value > -twoTo63 && value < twoTo63;
}

// An absent or unfamiliar class gives no leak, so the page keeps its growth but gets no advice.
std::optional<Leak> leakOfClass(const std::optional<std::string>& leakClass) {
  if (leakClass == "listeners_growing_nodes_flat") return Leak::listeners;
  if (leakClass == "heap_growing") return Leak::heap;
  if (leakClass == "nodes_climbing") return Leak::nodes;
  return std::nullopt;
}

// Needs an interval above 0 and up to 86400 seconds. A missing change counts as 0, but a single
// unusable one discards the whole growth, so a page is not shown with half its figures.
std::optional<Growth> growthOf(const ChromeAideReport::Page& page) {
  if (!page.delta || !page.delta->seconds) return std::nullopt;
  const double seconds = *page.delta->seconds;
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 86400) return std::nullopt;
  const double heap = page.delta->JSHeapUsedSize.value_or(0);
  const double nodes = page.delta->Nodes.value_or(0);
  const double listeners = page.delta->JSEventListeners.value_or(0);
  if (!usableChange(heap) || !usableChange(nodes) || !usableChange(listeners)) return std::nullopt;
  // The casts cut fractions towards zero: a change of 2.7 nodes becomes 2, and -2.7 becomes -2.
  return Growth{seconds, heap / bytesPerMB, static_cast<std::int64_t>(nodes),
                static_cast<std::int64_t>(listeners)};
}

}  // namespace

Report report(const ChromeAideReport& aide, const Limits& limits) {
  // Without a usable time of its own, the report yields no growth for its pages, and so no leaks
  // or advice.
  const bool timeValid = aide.generatedAt && usableTime(*aide.generatedAt);
  Report converted;
  bool anyDelta = false;
  for (const auto& entry : aide.pages) {
    // Noted before the page can be skipped, so a delta on an unmeasured page still marks the
    // report as a comparison.
    if (entry.delta) anyDelta = true;
    const auto& metrics = entry.metrics;
    // The heap size is required, while missing node or listener counts are taken as 0. A page that
    // fails is counted as unmeasured and left out of the list.
    if (!metrics || !metrics->JSHeapUsedSize || !usable(*metrics->JSHeapUsedSize) ||
        !usable(metrics->Nodes.value_or(0)) || !usable(metrics->JSEventListeners.value_or(0))) {
      ++converted.unmeasured;
      continue;
    }
    Page page{entry.handle,
              entry.url.value_or(""),
              entry.title.value_or(""),
              *metrics->JSHeapUsedSize / bytesPerMB,
              static_cast<std::int64_t>(metrics->Nodes.value_or(0)),
              static_cast<std::int64_t>(metrics->JSEventListeners.value_or(0)),
              std::nullopt,
              std::nullopt,
              std::nullopt};
    if (timeValid) page.growth = growthOf(entry);
    if (page.growth) {
      page.leak = leakOfClass(entry.leakClass);
      if (page.leak) page.advice = advice(*page.leak, *page.growth);
    }
    converted.pages.push_back(std::move(page));
  }
  orderByHeap(converted.pages);
  converted.leaking = leaking(converted.pages);
  converted.largest = largest(converted.pages);

  std::int64_t withGrowth = 0;
  for (const auto& page : converted.pages) {
    if (!page.growth) continue;
    ++withGrowth;
    // Ends as the longest interval of the pages: 30 and 60 seconds give 60. It stays empty when no
    // page has growth.
    converted.seconds = std::max(converted.seconds.value_or(page.growth->seconds), page.growth->seconds);
  }
  for (const auto& page : converted.pages) converted.pagesHeapMB += page.heapMB;

  std::vector<SiteWorkers> sites;
  if (aide.workers && aide.workers->sites) {
    for (const auto& entry : *aide.workers->sites) {
      // A negative count from the tool is raised to 0.
      SiteWorkers workers{site(entry.site), std::max<std::int64_t>(entry.count, 0), heapMB(entry.usedSize)};
      // Added up here, before the list goes through busySites with its limit, so the total covers
      // the sites as reported.
      converted.workersHeapMB += workers.heapMB;
      sites.push_back(std::move(workers));
    }
  }
  converted.workers = busySites(std::move(sites), limits.workers);
  converted.workerCount = aide.workers ? std::max<std::int64_t>(aide.workers->total.value_or(0), 0) : 0;

  // The tool's time is in milliseconds, so 1,700,000,000,000 becomes 1,700,000,000 seconds. An
  // unusable time is replaced by 0 and flagged below; pageChoices gives no growth reason for a
  // report so flagged.
  converted.sampled = dateFromSeconds(timeValid ? *aide.generatedAt / 1000 : 0);
  if (!timeValid) converted.invalidTimestamp = true;
  // Built from the tool's full page list, so unmeasured pages count as copies too.
  converted.duplicates = duplicates(tabs(aide));
  // The two counts stay unset when nothing was compared, which differs from 0. With 5 measured
  // pages, 3 of them with growth, they are 3 and 2.
  if (anyDelta) {
    converted.comparedPages = withGrowth;
    converted.comparisonSkipped = static_cast<std::int64_t>(converted.pages.size()) - withGrowth;
  }
  converted.stale = std::max<std::int64_t>(aide.staleRelayRecords.value_or(0), 0);
  return converted;
}

std::vector<Tab> tabs(const ChromeAideReport& aide) {
  std::vector<Tab> list;
  for (const auto& page : aide.pages) {
    // Positions are counted from 0; the largest integer cannot be counted from 1 and is taken as
    // unknown rather than overflowing.
    const bool knownIndex = page.index && *page.index < std::numeric_limits<std::int64_t>::max();
    list.push_back(Tab{page.windowId.value_or(0), knownIndex ? *page.index + 1 : 1, page.url.value_or(""),
                       page.title.value_or(""), std::nullopt, std::nullopt, std::nullopt});
  }
  return list;
}

}  // namespace ostrel::ChromeInspector

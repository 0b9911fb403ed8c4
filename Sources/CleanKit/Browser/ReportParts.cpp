/*
 * Supplies the checks, orderings and selections from which a report's lists are made. Raw numbers
 * pass through usable or heapMB, and pages must go through orderByHeap before largest picks from
 * them.
 */
#include "CleanKit/Browser/ReportParts.h"

#include <algorithm>
#include <cmath>

namespace ostrel::ChromeInspector::ReportParts {
namespace {

// Adds heap MiB, listeners per hundred and nodes per thousand: growth of 3 MiB, 200 listeners and
// 1,500 nodes scores 3 + 2 + 1.5 = 6.5.
double score(const Page& page) {
  if (!page.growth) return 0;
  return page.growth->heapMB + static_cast<double>(page.growth->listeners) / 100 +
         static_cast<double>(page.growth->nodes) / 1000;
}

}  // namespace

bool usable(double value) {
  return std::isfinite(value) && value >= 0 && value < twoTo63;
}

bool usableTime(double at) {
  return std::isfinite(at) && at >= 0 && at <= lastMillisecondOf9999;
}

double heapMB(const std::optional<double>& bytes) {
  // A missing or unusable figure counts as 0, which also keeps NaN out of sums and sorting.
  return bytes && usable(*bytes) ? *bytes / bytesPerMB : 0;
}

void orderByHeap(std::vector<Page>& pages) {
  std::stable_sort(pages.begin(), pages.end(),
                   [](const Page& a, const Page& b) { return a.heapMB > b.heapMB; });
}

std::vector<Page> leaking(const std::vector<Page>& pages) {
  std::vector<Page> result;
  std::copy_if(pages.begin(), pages.end(), std::back_inserter(result),
               [](const Page& p) { return p.leak.has_value(); });
  std::stable_sort(result.begin(), result.end(), [](const Page& a, const Page& b) {
    const bool aListeners = a.leak == Leak::listeners;
    const bool bListeners = b.leak == Leak::listeners;
    // Listener leaks come first whatever their score; equal scores keep their input order.
    if (aListeners != bListeners) return aListeners;
    return score(a) > score(b);
  });
  return result;
}

std::vector<Page> largest(const std::vector<Page>& pages) {
  std::vector<Page> result;
  for (const auto& page : pages) {
    // Relies on largest-first input, as it takes the first five leak-free pages without sorting.
    if (result.size() == 5) break;
    if (!page.leak) result.push_back(page);
  }
  return result;
}

std::vector<SiteWorkers> busySites(std::vector<SiteWorkers> sites, std::int64_t minimum) {
  std::erase_if(sites, [&](const SiteWorkers& s) { return s.count < minimum; });
  std::stable_sort(sites.begin(), sites.end(), [](const SiteWorkers& a, const SiteWorkers& b) {
    // Equal counts are ordered by site name, descending.
    return a.count != b.count ? a.count > b.count : a.site > b.site;
  });
  return sites;
}

}  // namespace ostrel::ChromeInspector::ReportParts

#pragma once

#include "CleanKit/Browser/Page.h"
#include "CleanKit/Browser/SiteWorkers.h"

#include <optional>
#include <vector>

// The rules a report follows whether it is built from two DevTools rounds or from the sibling
// tool's report: which numbers count, and how its lists are ordered (all sorts stable).
namespace ostrel::ChromeInspector::ReportParts {

inline constexpr double bytesPerMB = 1048576.0;
inline constexpr double twoTo63 = 9223372036854775808.0;
// The last millisecond of the year 9999 (UTC), the latest usable measurement time.
inline constexpr double lastMillisecondOf9999 = 253402300799999.0;

// A count or size that can be used: finite, not negative (-0 counts as 0) and below 2^63.
bool usable(double value);
// A time in milliseconds since 1970 that can be used: finite, not negative, not after 9999.
bool usableTime(double at);
// The heap in MiB when usable, else 0.
double heapMB(const std::optional<double>& bytes);

// Largest heap first.
void orderByHeap(std::vector<Page>& pages);
// The pages (in their order) that have a leak: listener leaks first, then the larger score
// (growth MiB + listeners / 100 + nodes / 1000; 0 without growth) first.
std::vector<Page> leaking(const std::vector<Page>& pages);
// The first five pages (in their order) without a leak.
std::vector<Page> largest(const std::vector<Page>& pages);
// The sites with at least `minimum` workers, most workers first, then the site that sorts later.
std::vector<SiteWorkers> busySites(std::vector<SiteWorkers> sites, std::int64_t minimum);

}  // namespace ostrel::ChromeInspector::ReportParts

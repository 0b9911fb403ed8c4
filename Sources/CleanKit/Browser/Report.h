#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Browser/Duplicate.h"
#include "CleanKit/Browser/Page.h"
#include "CleanKit/Browser/SiteWorkers.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel::ChromeInspector {

// What comparing a later measurement with an optional earlier one found (or what the sibling
// tool's report says, converted).
struct Report {
  Date sampled;                       // when the later measurement was taken
  std::optional<double> seconds;      // between the measurements, when there were two usable times
  std::vector<Page> pages;            // every measured page, largest heap first
  std::vector<Page> leaking;          // the pages with a leak, listener leaks first, then by score
  std::vector<Page> largest;          // up to 5 of the largest pages without a leak
  std::vector<Duplicate> duplicates;  // addresses open more than once, most copies first
  std::vector<SiteWorkers> workers;   // sites with at least Limits::workers workers
  std::int64_t hidden = 0;            // pages in no window that answered
  double hiddenHeapMB = 0;
  // Page records that are not real pages: pages without an address that did not answer (or the
  // sibling tool's stale records).
  std::int64_t stale = 0;
  std::int64_t unmeasured = 0;  // pages with an address but without usable measurements
  double pagesHeapMB = 0;
  double workersHeapMB = 0;
  std::int64_t workerCount = 0;
  std::optional<bool> invalidTimestamp;       // true or absent, never false
  std::optional<std::int64_t> comparedPages;  // absent without an earlier measurement
  std::optional<std::int64_t> comparisonSkipped;

  bool operator==(const Report&) const = default;
};

// "sampled" is written as seconds since 1970. "seconds", "invalidTimestamp", "comparedPages" and
// "comparisonSkipped" are written only when present and may be missing; the rest are required.
void to_json(nlohmann::json& json, const Report& report);
void from_json(const nlohmann::json& json, Report& report);

}  // namespace ostrel::ChromeInspector

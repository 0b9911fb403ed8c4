/*
 * Turns the close results, the tab list read afterwards and two readings into user-facing text.
 * The summary combines the reported closes with an independent check against the later list, so
 * the two numbers may differ. The detail adds skipped pages and compares the readings only when
 * their times are a plausible distance apart. Nothing is stored: each call computes its counts
 * again from the fields.
 */
#include "CleanKit/Browser/BrowserCloseReview.h"

#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelL10n/L10n.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace ostrel {
namespace {

// "812:100.25:" of a tab key "812:100.25:157": the browser run the key belongs to.
std::string runOf(const std::string& key) {
  // The second colon is kept as part of the run, and a key with fewer than two colons counts as
  // its own run.
  const auto first = key.find(':');
  const auto second = first == std::string::npos ? std::string::npos : key.find(':', first + 1);
  return second == std::string::npos ? key : key.substr(0, second + 1);
}

std::string load(double value) {
  return std::isfinite(value) ? fmt::format("{:.1f}", value) : "—";
}

}  // namespace

std::int64_t BrowserCloseReview::closed() const {
  return std::count_if(results.begin(), results.end(), [](const auto& result) {
    return result.status == ChromeInspector::TabCloseResult::Status::closed;
  });
}

std::int64_t BrowserCloseReview::skipped() const {
  return static_cast<std::int64_t>(results.size()) - closed();
}

std::optional<std::int64_t> BrowserCloseReview::verified() const {
  // No listing is different from an empty one: with an empty list, every result counts as gone.
  if (!remaining) return std::nullopt;
  std::set<std::string> runs;
  for (const auto& result : results) runs.insert(runOf(result.id));
  std::set<std::string> listed;
  for (const auto& tab : *remaining) {
    const std::string key = tab.selectionID();
    // One listed tab from a run not among the results voids the whole check. With the result
    // 812:100.25:157, a listed 812:100.25:158 passes and the count is 1, while a listed
    // 901:200.5:157 gives none. Without results there is no run to compare, and the count is 0.
    if (!runs.empty() && !runs.contains(runOf(key))) return std::nullopt;
    listed.insert(key);
  }
  return std::count_if(results.begin(), results.end(),
                       [&](const auto& result) { return !listed.contains(result.id); });
}

std::string BrowserCloseReview::summary() const {
  // Singular or plural follows the number selected, not the number closed, so 1 closed of 3 still
  // reads "pages".
  const std::string closedPart =
      trCount(static_cast<long long>(results.size()), "Closed %2$@ of %1$@ selected page",
              "Closed %2$@ of %1$@ selected pages", {std::to_string(closed())});
  // This tests whether there is a count, not its value, so a verified 0 is still reported as 0.
  if (const auto gone = verified()) {
    return closedPart + tr("; ") +
           trCount(*gone, "%1$@ no longer appears in the tab list.",
                   "%1$@ no longer appear in the tab list.");
  }
  return closedPart + tr("; ") + tr("the tab list could not be rechecked.");
}

std::string BrowserCloseReview::detail() const {
  std::vector<std::string> lines;
  if (closed() < static_cast<std::int64_t>(results.size())) {
    lines.push_back(
        trCount(skipped(),
                "%1$@ page was skipped or its close result is unconfirmed. Changed pages and newly "
                "active pages are kept.",
                "%1$@ pages were skipped or their close result is unconfirmed. Changed pages and "
                "newly active pages are kept."));
  }
  const double interval = secondsSince1970(after.pulse.sampled) - secondsSince1970(before.pulse.sampled);
  // The finite test comes first because NaN would pass both comparisons. Exactly 1 s and 180 s are
  // accepted; a clock set back between the readings gives a negative interval, which is refused.
  if (!std::isfinite(interval) || interval < 1.0 || interval > 180.0) {
    lines.push_back(tr("The follow-up readings cannot be compared. Check again."));
  } else {
    // Both values are needed, since a browser that quit has no memory figure and must not appear
    // as a reduction to zero.
    if (before.browserMemoryKB && after.browserMemoryKB && *before.browserMemoryKB >= 0 &&
        *after.browserMemoryKB >= 0) {
      lines.push_back(tr("Browser memory use: %1$@ → %2$@.",
                         MemoryFormat::stringFromKibibytes(*before.browserMemoryKB),
                         MemoryFormat::stringFromKibibytes(*after.browserMemoryKB)));
    } else {
      lines.push_back(tr("Browser memory could not be compared; no reduction is claimed."));
    }
    lines.push_back(
        tr("Memory pressure: %1$@ → %2$@. Thermal pressure: %3$@ → %4$@. One-minute load: %5$@ → %6$@.",
           MachinePulse::memoryName(before.pulse.memory), MachinePulse::memoryName(after.pulse.memory),
           MachinePulse::thermalName(before.pulse.thermal), MachinePulse::thermalName(after.pulse.thermal),
           load(before.pulse.load1), load(after.pulse.load1)));
    lines.push_back(tr("This is a short follow-up; swap and load averages may take longer to change."));
  }
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace ostrel

// The findings texts: leak kinds, advice, the memory gap and the notes on hidden pages.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Browser/ReportParts.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ostrel::ChromeInspector {
// Judges measured growth and turns report figures into localized sentences. The kind that leak
// returns selects the sentence in advice; gapText and hiddenText work from a finished report, and
// the diagnosis attaches what they return as notes. duplicates needs only a tab list, so it also
// serves when nothing was measured. No state is kept between calls. The leak tests run in a fixed
// order, listeners, heap, then nodes, and the first match decides.
std::optional<Leak> leak(const Growth& growth, const Limits& limits) {
  // Per minute, over at least one second; an interval that is no number matches nothing.
  const double factor = !(growth.seconds <= 1) ? 60 / growth.seconds : 60;
  const double listeners = static_cast<double>(growth.listeners);
  // Both figures are the raw growth over the interval, not per minute. With 200 more listeners the
  // node change must stay below 20 in either direction; at 20 the growth falls through to the
  // tests below.
  if (growth.listeners >= limits.listeners && std::fabs(static_cast<double>(growth.nodes)) < listeners / 10) {
    return Leak::listeners;
  }
  // The raw minimum keeps a short interval from inflating a small rise: 2 MB in 2 s scales by 30
  // to 60 MB per minute, yet must still reach heapMinMB by itself.
  if (growth.heapMB >= limits.heapMinMB && growth.heapMB * factor >= limits.heapMBPerMinute)
    return Leak::heap;
  if (static_cast<double>(growth.nodes) * factor >= limits.nodesPerMinute) return Leak::nodes;
  return std::nullopt;
}

std::string advice(Leak leak, const Growth& growth) {
  const std::string seconds = std::to_string(std::llround(growth.seconds));
  switch (leak) {
    case Leak::listeners:
      return trCount(growth.listeners,
                     "It added %1$@ event listener in %2$@ s while the node count stayed similar. This may "
                     "indicate a listener leak; reload the page and check again.",
                     "It added %1$@ event listeners in %2$@ s while the node count stayed similar. This may "
                     "indicate a listener leak; reload the page and check again.",
                     {seconds});
    case Leak::nodes:
      return tr(
          "It keeps adding page elements (%1$@ in %2$@ s), like an endless feed. Reload it now and then.",
          std::to_string(growth.nodes), seconds);
    case Leak::heap:
      break;
  }
  return tr("Its memory grew %1$@ in %2$@ s. If it keeps growing, reload or close it.",
            MemoryFormat::stringFromMebibytes(growth.heapMB), seconds);
}

std::optional<std::string> gapText(const Report& report, std::optional<std::int64_t> appMemoryKB,
                                   std::optional<std::int64_t> gpuKB) {
  if (!appMemoryKB || *appMemoryKB < 1) return std::nullopt;
  const double javaScriptKB = (report.pagesHeapMB + report.workersHeapMB + report.hiddenHeapMB) * 1024;
  // Has to precede the cast below, because converting a NaN or an out-of-range double to
  // std::int64_t is undefined behaviour.
  if (!ReportParts::usable(javaScriptKB)) return std::nullopt;
  const std::string first = tr("Pages' JavaScript uses %1$@ of the %2$@ the browser uses.",
                               MemoryFormat::stringFromKibibytes(static_cast<std::int64_t>(javaScriptKB)),
                               MemoryFormat::stringFromKibibytes(*appMemoryKB));
  const std::string second =
      gpuKB ? tr("The rest is the GPU process (%1$@), images, video and drawing, and extensions.",
                 MemoryFormat::stringFromKibibytes(std::max<std::int64_t>(*gpuKB, 0)))
            : tr("The rest is the GPU process, images, video and drawing, and extensions.");
  return MachinePulse::sentences(first, second);
}

std::optional<std::string> hiddenText(const Report& report, const std::string&) {
  std::vector<std::string> sentences;
  if (report.stale >= 1) sentences.push_back(staleText(report.stale));
  if (report.hidden >= 1) {
    sentences.push_back(trCount(report.hidden,
                                "%1$@ page in no window (likely an automation tool), %2$@ of JavaScript.",
                                "%1$@ pages in no window (likely automation tools), %2$@ of JavaScript.",
                                {MemoryFormat::stringFromMebibytes(report.hiddenHeapMB)}));
  }
  if (sentences.empty()) return std::nullopt;
  // At most two sentences can be collected, stale before hidden, so indexes 0 and 1 cover every
  // case.
  return sentences.size() == 1 ? sentences[0]
                               : sentences[0] + " " + sentences[1];  // a space in every language
}

std::string unmeasuredText(std::int64_t count) {
  return trCount(count, "%1$@ more page was not measured (asleep, a browser page, or it refused)",
                 "%1$@ more pages were not measured (asleep, browser pages, or they refused)");
}

std::string staleText(std::int64_t count) {
  return trCount(
      count,
      "%1$@ stale chrome-aide record (not a real page, no memory): reload or update the chrome-aide "
      "extension to clear it.",
      "%1$@ stale chrome-aide records (not real pages, no memory): reload or update the chrome-aide "
      "extension to clear them.");
}

std::string notConnectedText() {
  return tr(
      "chrome-aide is not connected yet (after Chrome reopens, its extension takes a few seconds to "
      "reconnect). Try again shortly; if it stays like this, run `chrome-aide reconnect`.");
}

std::vector<Duplicate> duplicates(const std::vector<Tab>& tabs) {
  std::unordered_map<std::string, std::size_t> position;
  std::vector<Duplicate> groups;
  for (const auto& tab : tabs) {
    if (tab.url.empty() || isInternal(tab.url)) continue;
    // emplace leaves an existing entry alone, so a repeated address finds its first group, which
    // keeps the first tab's title. The count starts at 0 because the increment below also counts
    // the tab that opened the group.
    const auto [at, isNew] = position.emplace(tab.url, groups.size());
    if (isNew) groups.push_back(Duplicate{tab.url, tab.title, 0});
    ++groups[at->second].count;
  }
  // Singles go only after the counting, since position holds indexes into groups that an erase
  // would shift.
  std::erase_if(groups, [](const Duplicate& group) { return group.count <= 1; });
  // Ties stay in order of first appearance. Addresses A, B, A, C, B, B give A 2, B 3, C 1; C is
  // dropped and the result is B, A.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Duplicate& a, const Duplicate& b) { return a.count > b.count; });
  return groups;
}

}  // namespace ostrel::ChromeInspector

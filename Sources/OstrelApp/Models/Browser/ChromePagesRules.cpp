/*
 * Turns the state of a ChromePagesModel, or of a single Diagnosis, into the texts, flags and rows
 * that a pages view draws. The functions keep no state and only read the model, so a caller asks
 * again after each change the model announces. Page choices pass through visiblePages and then
 * row, one at a time, while noPages supplies the text for an empty result. The closing side reads
 * the same model: selectionCount and closeTitle word the footer, and closeRequest words the
 * confirmation for the tabs it is handed.
 */
#include "OstrelApp/Models/Browser/ChromePagesRules.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Models/Views/TextSearch.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

namespace ostrel::ChromePagesRules {

using ChromeInspector::Diagnosis;
using ChromeInspector::PageChoice;
using ChromeInspector::Tab;
using ChromeInspector::TabCloseResult;

namespace {

std::string number(std::int64_t value) {
  return std::to_string(value);
}

// How a page's title or address is shown: as it is written, on one line. Both are the page's own
// text; a direction control in it ("\u202eevil\u202c gnp.exe" drawn as "live gnp.exe") would make
// it read as something else, and a line break would overflow its row.
std::string shown(std::string_view text) {
  return Utf8::oneLine(text, 300);
}

// Only a truly empty title gives way to the address; a title made of blanks still counts as one.
std::string titleOrAddress(const Tab& tab) {
  return shown(tab.title.empty() ? tab.url : tab.title);
}

// Whether another row of the page list shows the same address and title as `tab`.
bool hasCopy(const ChromePagesModel& model, const Tab& tab) {
  int same = 0;
  const auto count = [&](const std::string& url, const std::string& title) {
    if (url == tab.url && title == tab.title) ++same;
  };
  const auto& diagnosis = model.diagnosis();
  // Exactly one list is counted: the snapshot, else the dinosis's tabs, else the measured pages.
  // Counting two of them would meet the same page twice and report a copy that does not exist.
  if (const auto* tabs = model.tabsSnapshot() ? &*model.tabsSnapshot()
                         : diagnosis && diagnosis->tabs ? &*diagnosis->tabs
                                                        : nullptr) {
    for (const auto& listed : *tabs) count(listed.url, listed.title);
  } else if (diagnosis && diagnosis->report) {
    for (const auto& page : diagnosis->report->pages) count(page.url, page.title);
  }
  // One match is taken to be the tab itself, so a copy needs at least two.
  return same > 1;
}

// The memory line of a row without a reading, and why it has none.
std::pair<std::string, std::string> withoutReading(const ChromePagesModel& model, const Tab& tab) {
  const auto& diagnosis = model.diagnosis();
  // The reasons are tried from the broadest to the narrowest and the first that holds is given.
  // Two open internal pages with equal addresses therefore get the internal-page reason, not the
  // one about copies.
  if (!diagnosis || !diagnosis->report)
    return {tr("Not measured"), tr("Pages are measured with “Measure memory”.")};
  if (ChromeInspector::isInternal(tab.url))
    return {tr("Not measured"), tr("The browser's own pages are not measured.")};
  if (hasCopy(model, tab)) {
    return {tr("No matched reading"),
            tr("No unique memory reading matches this tab; identical titles and addresses cannot be paired "
               "reliably.")};
  }
  return {tr("Not measured"),
          tr("This page was not measured: it opened, went to another address or changed its title after the "
             "measurement, or it did not answer.")};
}

}  // namespace

std::string summary(const ChromePagesModel& model) {
  const auto& diagnosis = model.diagnosis();
  // While a check runs, an earlier diagnosis is passed over, so the line tells what the check is
  // doing instead of showing old figures.
  if (!model.checking() && diagnosis) {
    switch (diagnosis->mode) {
      case Diagnosis::Mode::devtools: {
        if (!diagnosis->report) return "";
        const auto& report = *diagnosis->report;
        std::string text;
        if (model.tabsSnapshot())
          text = trCount(std::ssize(*model.tabsSnapshot()), "%1$@ tab", "%1$@ tabs") + " · ";
        // The plural follows the number of pages, while the workers come in as a phrase already
        // counted by itself, so each noun agrees with its own number: "1 measured page, 3
        // workers". The memory figure adds the workers' heap to the pages'.
        text += trCount(std::ssize(report.pages), "%1$@ measured page, %2$@ · JavaScript %3$@",
                        "%1$@ measured pages, %2$@ · JavaScript %3$@",
                        {trCount(report.workerCount, "%1$@ worker", "%1$@ workers"),
                         MemoryFormat::stringFromMebibytes(report.pagesHeapMB + report.workersHeapMB)});
        if (report.unmeasured >= 1) text += " · " + ChromeInspector::unmeasuredText(report.unmeasured);
        return text;
      }
      case Diagnosis::Mode::tabs: {
        std::vector<Tab> tabs = diagnosis->tabs.value_or(std::vector<Tab>{});
        std::set<std::int64_t> windows;
        // The set keeps each window number once: tabs in windows 7, 7 and 9 read as 3 tabs in 2
        // windows.
        for (const auto& tab : tabs) windows.insert(tab.window);
        return trCount(std::ssize(tabs), "%1$@ tab in %2$@", "%1$@ tabs in %2$@",
                       {trCount(std::ssize(windows), "%1$@ window", "%1$@ windows")});
      }
      case Diagnosis::Mode::unavailable:
        return tr("Could not look inside %1$@.", diagnosis->app);
    }
  }
  // The stop is mentioned only when there is no result to show; with a diagnosis at hand its
  // figures stay on the line after a stop.
  if (!model.checking() && !diagnosis && model.stopped())
    return tr("Check stopped. You can start again when ready.");
  return model.measuring() ? tr("Measuring every page twice, a minute apart, to see which ones grow.")
                           : tr("Listing tabs…");
}

Progress progress(const ChromePagesModel& model) {
  const auto& phase = model.phase();
  // A phase outranks the stopped flag, which is looked at only when no phase is set.
  if (!phase) {
    if (model.stopped())
      return {Progress::Kind::stopped, tr("Check stopped. You can start again when ready."), {}};
    return {Progress::Kind::idle, "", std::nullopt};
  }
  if (const auto* measuring = std::get_if<ChromeInspector::Phase::Measuring>(&phase->value)) {
    // Raising the total to 1 keeps the division defined when there is no page to measure: 0 of 0
    // gives a fraction of 0. The text still shows the real total.
    double total = static_cast<double>(std::max<std::int64_t>(measuring->total, 1));
    return {Progress::Kind::measuring,
            tr("Measuring pages (%1$@/%2$@): %3$@ of %4$@", number(measuring->round), "2",
               number(measuring->done), number(measuring->total)),
            std::clamp(static_cast<double>(measuring->done) / total, 0.0, 1.0)};
  }
  // With 45 s left the fraction is (60 - 45) / 60 = 0.25; with 90 s left it would be negative, so
  // the clamp holds the bar at 0 until a minute remains.
  if (const auto* waiting = std::get_if<ChromeInspector::Phase::Waiting>(&phase->value)) {
    // The bar counts a minute whatever the watch time.
    return {Progress::Kind::waiting,
            tr("Waiting %1$@ s to see which pages grow…", number(waiting->secondsLeft)),
            std::clamp((60.0 - static_cast<double>(waiting->secondsLeft)) / 60.0, 0.0, 1.0)};
  }
  return {Progress::Kind::listing, tr("Listing tabs…"), std::nullopt};
}

bool showsMeasurePrompt(const ChromePagesModel& model, const Diagnosis& diagnosis) {
  // The measuring flag describes how the last check was started, so a measuring check that ended
  // in a plain tab listing does not bring the prompt up again.
  return diagnosis.mode == Diagnosis::Mode::tabs && model.canMeasure() && !model.measuring();
}

std::optional<std::string> hint(const Diagnosis& diagnosis) {
  if (diagnosis.hintReason) return ChromeInspector::hintText(*diagnosis.hintReason, diagnosis.app);
  return diagnosis.hint;
}

std::optional<std::string> hiddenNote(const Diagnosis& diagnosis) {
  // With a report, the stored text serves only as a sign that there is something to note; when it
  // is absent, no note is made from the report.
  if (diagnosis.report && diagnosis.hiddenText) return ChromeInspector::hiddenText(*diagnosis.report, diagnosis.app);
  return diagnosis.hiddenText;
}

std::optional<std::string> gapNote(const Diagnosis& diagnosis, std::optional<std::int64_t> appMemoryKB,
                                   std::optional<std::int64_t> gpuKB) {
  if (diagnosis.report && diagnosis.gap) return ChromeInspector::gapText(*diagnosis.report, appMemoryKB, gpuKB);
  return diagnosis.gap;
}

bool showsInstallCommand(const Diagnosis& diagnosis) {
  return diagnosis.hint && diagnosis.mode != Diagnosis::Mode::devtools && diagnosis.app == "Google Chrome";
}

std::optional<std::string> comparisonNote(const Diagnosis& diagnosis) {
  if (!diagnosis.report) return std::nullopt;
  const auto& report = *diagnosis.report;
  // Invalid times come first because they rule out every growth comparison, which leaves a count
  // of skipped pages with nothing to add.
  if (report.invalidTimestamp == true)
    return tr("Browser measurement times are invalid. Growth comparisons are unavailable; check again.");
  if (report.comparisonSkipped && *report.comparisonSkipped >= 1)
    return trCount(*report.comparisonSkipped,
                   "%1$@ page had no comparable earlier sample; its growth was not evaluated.",
                   "%1$@ pages had no comparable earlier sample; their growth was not evaluated.");
  return std::nullopt;
}

std::vector<WorkerRow> workerRows(const Diagnosis& diagnosis) {
  std::vector<WorkerRow> rows;
  if (!diagnosis.report) return rows;
  for (const auto& site : diagnosis.report->workers) {
    // Nothing is sorted here: the five rows are the first in the report's own order.
    if (rows.size() == 5) break;
    WorkerRow row{trCount(site.count, "%2$@ runs %1$@ worker", "%2$@ runs %1$@ workers", {site.site}),
                  std::nullopt};
    // A smaller heap only leaves the figure out; the row itself stays.
    if (site.heapMB >= 1) row.memory = MemoryFormat::stringFromMebibytes(site.heapMB);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<PageChoice> visiblePages(const std::vector<PageChoice>& pages, std::string_view search,
                                     bool onlyRecommended) {
  std::string query = TextSearch::trimmed(search);
  std::vector<PageChoice> shown;
  for (const auto& choice : pages) {
    if (onlyRecommended && !choice.recommended()) continue;
    // The raw title and address are searched as one text, so a query can match across the end of
    // the title, the space and the start of the address.
    if (!TextSearch::contains(choice.tab.title + " " + choice.tab.url, query)) continue;
    shown.push_back(choice);
  }
  return shown;
}

bool busy(const ChromePagesModel& model) {
  return model.checking() || model.closing().has_value();
}

Row row(const ChromePagesModel& model, const PageChoice& choice) {
  const Tab& tab = choice.tab;
  Row row;
  row.title = titleOrAddress(tab);
  row.place = ChromeInspector::site(tab.url);
  if (auto position = model.position(tab)) row.place += " · " + *position;
  row.address = shown(tab.url);
  row.current = tab.active == true;
  if (choice.measured && choice.measured->growth) {
    const auto& growth = *choice.measured->growth;
    // Growth over a zero, negative or non-finite time says nothing, so the line is dropped. The
    // sign is always written: 2.34 MiB over 61.7 s reads "+2.3 MiB over 62 s".
    if (std::isfinite(growth.seconds) && growth.seconds > 0)
      row.growth = tr("Growth: %1$@ MiB over %2$@ s", fmt::format("{:+.1f}", growth.heapMB),
                      fmt::format("{:.0f}", growth.seconds));
  }
  row.reasons = choice.reasons;
  row.needsRefresh = model.inventoryStale() || !tab.canSelect();
  const auto& results = model.closeResults();
  // Results are matched by the choice's id; a page the last close was not asked about has no entry
  // and is not marked.
  auto result = std::find_if(results.begin(), results.end(),
                             [&](const TabCloseResult& r) { return r.id == choice.id(); });
  row.notClosed = result != results.end() && result->status != TabCloseResult::Status::closed;
  if (choice.measured) {
    row.memory = MemoryFormat::stringFromMebibytes(choice.measured->heapMB);
  } else {
    std::tie(row.memory, row.memoryTip) = withoutReading(model, tab);
  }
  // A running check or close disables the checkbox without setting needsRefresh, since that wait
  // ends without the user refreshing anything.
  row.selectable = !busy(model) && !model.inventoryStale() && tab.canSelect();
  row.checked = model.selected().count(choice.id()) != 0;
  return row;
}

std::string noPages(std::string_view app, bool anyPage, std::string_view search, bool onlyRecommended) {
  if (!anyPage) return tr("No open pages of %1$@ found.", std::string(app));
  std::string query = TextSearch::trimmed(search);
  if (query.empty())
    return onlyRecommended ? tr("No page is recommended for closing.") : tr("No open pages of %1$@ found.", std::string(app));
  // One line of at most 60 characters.
  for (char& c : query)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // The limit counts bytes of UTF-8, so 40 two-byte letters, 80 bytes, are cut to 30 letters.
  if (query.size() > 60) {
    // The cut steps back until it stands on the first byte of a character. If a two-byte character
    // fills bytes 59 and 60, the cut moves from 60 to 59 and the whole character is dropped.
    std::size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(query[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    query = query.substr(0, cut) + "…";
  }
  return onlyRecommended ? tr("No recommended page matches “%1$@”.", query) : tr("No page matches “%1$@”.", query);
}

bool lacksIdentities(const std::vector<PageChoice>& pages) {
  // The test for an empty list is needed because none_of is true for one, which would raise the
  // warning with no page listed.
  return !pages.empty() && std::none_of(pages.begin(), pages.end(),
                                        [](const PageChoice& choice) { return choice.tab.canSelect(); });
}

std::string selectionCount(const ChromePagesModel& model) {
  // Counts the pages that can be closed, not the raw selection keys, so the number agrees with
  // what a close would take.
  return trCount(std::ssize(model.selectedPages()), "%1$@ page selected", "%1$@ pages selected");
}

std::string closeTitle(const ChromePagesModel& model) {
  return model.closing() ? *model.closing() : tr("Close selected pages");
}

ConfirmRequest closeRequest(const ChromePagesModel& model, const std::vector<Tab>& tabs) {
  ConfirmRequest request;
  request.title = trCount(std::ssize(tabs), "Close %1$@ selected page?", "Close %1$@ selected pages?");
  request.summary =
      tr("The selected tabs close in %1$@. Unsaved input may be lost. Check that you no longer need these "
         "pages.",
         model.app());
  request.destructive = true;
  request.heading = tr("Selected pages");
  // Each entry has the position when it is known, then the title, then the address; a tab without
  // a title shows its address on both of the last two lines.
  for (const auto& tab : tabs) {
    std::string line;
    if (auto position = model.position(tab)) line = *position + "\n";
    line += titleOrAddress(tab) + "\n" + shown(tab.url);
    request.lines.push_back(std::move(line));
  }
  // This text only describes the closing steps and the delay before the recheck; if either changes
  // in the model, the wording has to follow.
  request.footnote =
      tr("Only the pages in this list are closed. Changed or newly active pages are skipped. Browser memory "
         "and system "
         "pressure are checked again after 5 seconds.");
  request.confirmTitle = tr("Close and recheck");
  return request;
}

}  // namespace ostrel::ChromePagesRules

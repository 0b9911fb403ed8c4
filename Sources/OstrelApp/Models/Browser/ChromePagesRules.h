#pragma once

#include "CleanKit/Browser/Diagnosis.h"
#include "CleanKit/Browser/PageChoice.h"
#include "CleanKit/Browser/SiteWorkers.h"
#include "CleanKit/Browser/Tab.h"
#include "OstrelApp/Models/Components/ConfirmRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class ChromePagesModel;

// What the browser pages page shows, worked out from its model: the one-line summary, the
// progress block, the notes of a result, the searched page list with each row's lines, the
// footer and the close confirmation. Every text is translated; numbers are plain decimals.
namespace ChromePagesRules {

// The line under the title: the result's figures, or what the check is doing.
std::string summary(const ChromePagesModel& model);

// The progress block's first item.
struct Progress {
  enum class Kind { measuring, waiting, listing, stopped, idle };
  Kind kind = Kind::idle;
  std::string text;                // empty for `idle`
  std::optional<double> fraction;  // the bar's value from 0 to 1; none: an indeterminate indicator
};
Progress progress(const ChromePagesModel& model);

// The "Measure memory" prompt of a result: a tab listing of a browser that can be measured,
// after a start that did not measure.
bool showsMeasurePrompt(const ChromePagesModel& model, const ChromeInspector::Diagnosis& diagnosis);
// The hint in the language in force: the flow's own hint worded again from its reason (so that a
// hint shown before the language changed follows it), else the hint as it came.
std::optional<std::string> hint(const ChromeInspector::Diagnosis& diagnosis);
// The notes of a measured result in the language in force, worded again from its report (so that
// notes shown before the language changed follow it): the pages in no window and stale records,
// and the pages' JavaScript memory against the browser's (`appMemoryKB`, `gpuKB`: the model's);
// without a report, the notes as they came.
std::optional<std::string> hiddenNote(const ChromeInspector::Diagnosis& diagnosis);
std::optional<std::string> gapNote(const ChromeInspector::Diagnosis& diagnosis, std::optional<std::int64_t> appMemoryKB,
                                   std::optional<std::int64_t> gpuKB);
// "Copy install command" under the hint: only for Google Chrome without page measurement.
bool showsInstallCommand(const ChromeInspector::Diagnosis& diagnosis);
// The note on the comparison: invalid measurement times, else pages without an earlier sample.
std::optional<std::string> comparisonNote(const ChromeInspector::Diagnosis& diagnosis);
// One worker row: the site and its count, and its heap when 1 MiB or more.
struct WorkerRow {
  std::string text;
  std::optional<std::string> memory;
};
// The first five busy worker sites.
std::vector<WorkerRow> workerRows(const ChromeInspector::Diagnosis& diagnosis);

// The rows shown: the model's pages in their order, only recommended ones when asked, and those
// whose title, a space and address contain the trimmed search (ignoring case).
std::vector<ChromeInspector::PageChoice> visiblePages(const std::vector<ChromeInspector::PageChoice>& pages,
                                                      std::string_view search, bool onlyRecommended);

// What stands in place of the rows when none is shown, saying what was looked for: no page of
// the browser `app` open at all (`anyPage` false: it is not running, or has no window), none that
// the trimmed search matches (cut to one line), none recommended, or none both.
std::string noPages(std::string_view app, bool anyPage, std::string_view search, bool onlyRecommended);

// A check or a close runs: selection and closing wait.
bool busy(const ChromePagesModel& model);

// The lines of one row, in order, each present only when it applies.
struct Row {
  std::string title;                     // the title, or the address when it has none
  std::string place;                     // the site, then its place in the browser
  std::string address;                   // the tooltip of the place line
  bool current = false;                  // "Current page in its window"
  std::optional<std::string> growth;     // "Growth: +1.5 MiB over 60 s"
  std::vector<std::string> reasons;      // why closing is suggested
  bool needsRefresh = false;             // "Refresh tabs to enable selection."
  bool notClosed = false;                // the last close left it open
  // Its heap; without one, "No matched reading" for a copy of a page that cannot be told apart
  // from the others, else "Not measured", and the tooltip saying why.
  std::string memory;
  std::optional<std::string> memoryTip;
  bool selectable = false;               // the checkbox is enabled
  bool checked = false;
};
Row row(const ChromePagesModel& model, const ChromeInspector::PageChoice& choice);

// Whether the section warns that no tab can be identified.
bool lacksIdentities(const std::vector<ChromeInspector::PageChoice>& pages);
// "%1$@ pages selected".
std::string selectionCount(const ChromePagesModel& model);
// The close button's title: the close's status while one runs.
std::string closeTitle(const ChromePagesModel& model);

// The confirmation of closing the planned tabs.
ConfirmRequest closeRequest(const ChromePagesModel& model, const std::vector<ChromeInspector::Tab>& tabs);

}  // namespace ChromePagesRules
}  // namespace ostrel

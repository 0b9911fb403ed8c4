/*
 * Maps a whole Report to one JSON object and back, with the pages, duplicates and site workers
 * converted by their own types. Totals and derived lists are stored as they stand and not worked
 * out again on reading, so a decoded report shows what its writer computed.
 */
#include "CleanKit/Browser/Report.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {
void to_json(nlohmann::json& json, const Report& report) {
  // The date travels as a plain number of seconds; from_json turns it back with dateFromSeconds,
  // and the two must keep the same unit and epoch.
  json = nlohmann::json{{"sampled", secondsSince1970(report.sampled)},
                        {"pages", report.pages},
                        {"leaking", report.leaking},
                        {"largest", report.largest},
                        {"duplicates", report.duplicates},
                        {"workers", report.workers},
                        {"hidden", report.hidden},
                        {"hiddenHeapMB", report.hiddenHeapMB},
                        {"stale", report.stale},
                        {"unmeasured", report.unmeasured},
                        {"pagesHeapMB", report.pagesHeapMB},
                        {"workersHeapMB", report.workersHeapMB},
                        {"workerCount", report.workerCount}};
  if (report.seconds) json["seconds"] = *report.seconds;
  if (report.invalidTimestamp) json["invalidTimestamp"] = *report.invalidTimestamp;
  // The test is for presence, not for a non-zero value: a comparison that matched no page is
  // written as 0, while no comparison at all writes no key.
  if (report.comparedPages) json["comparedPages"] = *report.comparedPages;
  if (report.comparisonSkipped) json["comparisonSkipped"] = *report.comparisonSkipped;
}

void from_json(const nlohmann::json& json, Report& report) {
  using namespace JsonRead;
  // Starts from an empty report so that the four optional fields cannot keep values from an
  // earlier use of the object.
  report = Report{};
  report.sampled = dateFromSeconds(number(required(json, "sampled"), "sampled"));
  if (const auto* value = optional(json, "seconds")) report.seconds = number(*value, "seconds");
  report.pages = list<Page>(required(json, "pages"), "pages");
  // leaking and largest hold full copies of pages, each decoded on its own; nothing here checks
  // them against the pages list.
  report.leaking = list<Page>(required(json, "leaking"), "leaking");
  report.largest = list<Page>(required(json, "largest"), "largest");
  report.duplicates = list<Duplicate>(required(json, "duplicates"), "duplicates");
  report.workers = list<SiteWorkers>(required(json, "workers"), "workers");
  report.hidden = int64(required(json, "hidden"), "hidden");
  report.hiddenHeapMB = number(required(json, "hiddenHeapMB"), "hiddenHeapMB");
  report.stale = int64(required(json, "stale"), "stale");
  report.unmeasured = int64(required(json, "unmeasured"), "unmeasured");
  report.pagesHeapMB = number(required(json, "pagesHeapMB"), "pagesHeapMB");
  report.workersHeapMB = number(required(json, "workersHeapMB"), "workersHeapMB");
  report.workerCount = int64(required(json, "workerCount"), "workerCount");
  if (const auto* value = optional(json, "invalidTimestamp")) {
    report.invalidTimestamp = boolean(*value, "invalidTimestamp");
  }
  if (const auto* value = optional(json, "comparedPages"))
    report.comparedPages = int64(*value, "comparedPages");
  if (const auto* value = optional(json, "comparisonSkipped")) {
    report.comparisonSkipped = int64(*value, "comparisonSkipped");
  }
}

}  // namespace ostrel::ChromeInspector

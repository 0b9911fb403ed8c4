/*
 * Builds a ChromeAideReport from parsed JSON, working down from from_json through one small reader
 * per nested object. Optional fields become empty optionals when missing or null, while required
 * ones and wrong types throw. Nothing here catches those exceptions, so one bad value deep inside
 * a page or worker site ends the whole read. The key handed to each JsonRead helper names the
 * field being read.
 */
#include "CleanKit/Browser/ChromeAideReport.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {
namespace {

using namespace JsonRead;

std::optional<std::string> optionalString(const nlohmann::json& json, const char* key) {
  if (const auto* value = optional(json, key)) return string(*value, key);
  return std::nullopt;
}

std::optional<double> optionalNumber(const nlohmann::json& json, const char* key) {
  if (const auto* value = optional(json, key)) return number(*value, key);
  return std::nullopt;
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& json, const char* key) {
  if (const auto* value = optional(json, key)) return int64(*value, key);
  return std::nullopt;
}

std::optional<bool> optionalBoolean(const nlohmann::json& json, const char* key) {
  if (const auto* value = optional(json, key)) return boolean(*value, key);
  return std::nullopt;
}

// The object under `key`, made by `read`, or none when the key is missing or null.
template <class Read>
auto optionalObject(const nlohmann::json& json, const char* key, Read read)
    -> std::optional<decltype(read(json))> {
  // An empty object still counts as present: "metrics": {} gives a Metrics with three empty
  // fields, while "metrics": [] throws "metrics: expected an object". The readers passed in here
  // can therefore rely on getting an object.
  const auto* value = optional(json, key);
  if (!value) return std::nullopt;
  if (!value->is_object()) throw CleanKitError(std::string(key) + ": expected an object");
  return read(*value);
}

ChromeAideReport::Metrics metrics(const nlohmann::json& json) {
  // Filled by position, so the order must follow the members of Metrics. All three have the same
  // type, and a swap would compile unnoticed.
  return {optionalNumber(json, "JSHeapUsedSize"), optionalNumber(json, "Nodes"),
          optionalNumber(json, "JSEventListeners")};
}

ChromeAideReport::Delta delta(const nlohmann::json& json) {
  // Also by position, with seconds first: {"seconds": 60, "JSHeapUsedSize": 4194304} gives 60,
  // 4194304 and two empty fields.
  return {optionalNumber(json, "seconds"), optionalNumber(json, "JSHeapUsedSize"),
          optionalNumber(json, "Nodes"), optionalNumber(json, "JSEventListeners")};
}

ChromeAideReport::Page page(const nlohmann::json& json) {
  // Array elements do not pass through optionalObject, so their type is checked here, and in
  // workerSite likewise.
  if (!json.is_object()) throw CleanKitError("pages: expected objects");
  ChromeAideReport::Page page;
  page.handle = string(required(json, "handle"), "handle");
  page.windowId = optionalInteger(json, "windowId");
  page.index = optionalInteger(json, "index");
  page.title = optionalString(json, "title");
  page.url = optionalString(json, "url");
  page.discarded = optionalBoolean(json, "discarded");
  page.metrics = optionalObject(json, "metrics", metrics);
  page.measure = optionalObject(json, "measure", [](const nlohmann::json& value) {
    return ChromeAideReport::Measure{optionalString(value, "status"), optionalString(value, "reason")};
  });
  page.delta = optionalObject(json, "delta", delta);
  page.leakClass = optionalString(json, "leakClass");
  return page;
}

ChromeAideReport::WorkerSite workerSite(const nlohmann::json& json) {
  if (!json.is_object()) throw CleanKitError("sites: expected objects");
  return {string(required(json, "site"), "site"), int64(required(json, "count"), "count"),
          optionalNumber(json, "usedSize")};
}

ChromeAideReport::Workers workers(const nlohmann::json& json) {
  ChromeAideReport::Workers workers;
  workers.total = optionalInteger(json, "total");
  if (const auto* sites = optional(json, "sites")) {
    if (!sites->is_array()) throw CleanKitError("sites: expected an array");
    // Created before the loop so that an empty array gives a present, empty list, distinct from
    // the none of a missing key.
    workers.sites.emplace();
    for (const auto& site : *sites) workers.sites->push_back(workerSite(site));
  }
  return workers;
}

ChromeAideReport::Extension extension(const nlohmann::json& json) {
  ChromeAideReport::Extension extension;
  extension.version = optionalString(json, "version");
  extension.published = optionalString(json, "published");
  extension.verdict = optionalString(json, "verdict");
  extension.hint = optionalString(json, "hint");
  extension.behindPublished = optionalBoolean(json, "behindPublished");
  // An empty "pendingUpdate" object still yields a Pending, so a waiting update whose blocked
  // state is unknown differs from no update at all.
  extension.pendingUpdate = optionalObject(json, "pendingUpdate", [](const nlohmann::json& value) {
    return ChromeAideReport::Extension::Pending{optionalBoolean(value, "blocked")};
  });
  return extension;
}

}  // namespace

// Lives in the namespace of ChromeAideReport so that nlohmann's conversions, such as
// get<ChromeAideReport>(), find it by argument-dependent lookup.
void from_json(const nlohmann::json& json, ChromeAideReport& report) {
  if (!json.is_object()) throw CleanKitError("report: expected an object");
  // Clears what a reused object held; otherwise the pages below would be appended to the old ones.
  // Fields are then written in place, so after a throw the report holds whatever was read before
  // it.
  report = ChromeAideReport{};
  // Has to be present, but its value is only stored; no schema number is refused here.
  report.schema = int64(required(json, "schema"), "schema");
  report.exitCode = optionalInteger(json, "exitCode");
  report.exitReason = optionalString(json, "exitReason");
  report.generatedAt = optionalNumber(json, "generatedAt");
  report.connection = optionalObject(json, "connection", [](const nlohmann::json& value) {
    return ChromeAideReport::Connection{optionalString(value, "state")};
  });
  report.extension = optionalObject(json, "extension", extension);
  report.staleRelayRecords = optionalInteger(json, "staleRelayRecords");
  // An empty array is accepted and leaves the report without pages, whereas a missing key throws.
  const auto& pages = required(json, "pages");
  if (!pages.is_array()) throw CleanKitError("pages: expected an array");
  for (const auto& entry : pages) report.pages.push_back(page(entry));
  report.workers = optionalObject(json, "workers", workers);
}

}  // namespace ostrel::ChromeInspector

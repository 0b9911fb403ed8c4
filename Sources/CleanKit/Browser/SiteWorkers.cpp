/*
 * Converts one site's worker totals to and from a JSON object with three fixed keys.
 * nlohmann::json finds both functions by argument-dependent lookup, so they must stay in the
 * struct's namespace.
 */
#include "CleanKit/Browser/SiteWorkers.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

void to_json(nlohmann::json& json, const SiteWorkers& workers) {
  json = nlohmann::json{{"site", workers.site}, {"count", workers.count}, {"heapMB", workers.heapMB}};
}

void from_json(const nlohmann::json& json, SiteWorkers& workers) {
  using namespace JsonRead;
  workers.site = string(required(json, "site"), "site");
  workers.count = int64(required(json, "count"), "count");
  workers.heapMB = number(required(json, "heapMB"), "heapMB");
}

}  // namespace ostrel::ChromeInspector

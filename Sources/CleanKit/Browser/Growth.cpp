/*
 * Maps a Growth to a flat JSON object and back, keeping the two measured quantities as
 * floating-point numbers and the two counts as integers.
 */
#include "CleanKit/Browser/Growth.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

void to_json(nlohmann::json& json, const Growth& growth) {
  json = nlohmann::json{{"seconds", growth.seconds},
                        {"heapMB", growth.heapMB},
                        {"nodes", growth.nodes},
                        {"listeners", growth.listeners}};
}

void from_json(const nlohmann::json& json, Growth& growth) {
  using namespace JsonRead;
  growth.seconds = number(required(json, "seconds"), "seconds");
  growth.heapMB = number(required(json, "heapMB"), "heapMB");
  // Read as a signed integer because it is a change, not a total: a page that dropped 40 nodes has
  // -40 here.
  growth.nodes = int64(required(json, "nodes"), "nodes");
  growth.listeners = int64(required(json, "listeners"), "listeners");
}

}  // namespace ostrel::ChromeInspector

/*
 * Converts a measured target to and from a flat JSON object. Writing starts with the four required
 * keys and adds the others one by one; reading starts from an empty target and fills in what it
 * finds. A metric that was not measured thus stays distinct from one measured as zero.
 */
#include "CleanKit/Browser/Target.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

void to_json(nlohmann::json& json, const Target& target) {
  json = nlohmann::json{
      {"targetId", target.targetId}, {"type", target.type}, {"url", target.url}, {"title", target.title}};
  // These tests ask whether a value is present, not what it is: a ghost of false or a heap of 0 is
  // still written.
  if (target.attached) json["attached"] = *target.attached;
  if (target.error) json["error"] = *target.error;
  if (target.ghost) json["ghost"] = *target.ghost;
  if (target.heap) json["JSHeapUsedSize"] = *target.heap;
  if (target.nodes) json["Nodes"] = *target.nodes;
  if (target.listeners) json["JSEventListeners"] = *target.listeners;
  if (target.documents) json["Documents"] = *target.documents;
  if (target.navigationStart) json["NavigationStart"] = *target.navigationStart;
}

void from_json(const nlohmann::json& json, Target& target) {
  using namespace JsonRead;
  // A target used before may hold metrics from another reading; without this reset a missing key
  // would leave them in place.
  target = Target{};
  target.targetId = string(required(json, "targetId"), "targetId");
  target.type = string(required(json, "type"), "type");
  target.url = string(required(json, "url"), "url");
  target.title = string(required(json, "title"), "title");
  if (const auto* value = optional(json, "attached")) target.attached = boolean(*value, "attached");
  if (const auto* value = optional(json, "error")) target.error = string(*value, "error");
  if (const auto* value = optional(json, "ghost")) target.ghost = boolean(*value, "ghost");
  if (const auto* value = optional(json, "JSHeapUsedSize")) target.heap = number(*value, "JSHeapUsedSize");
  if (const auto* value = optional(json, "Nodes")) target.nodes = number(*value, "Nodes");
  if (const auto* value = optional(json, "JSEventListeners"))
    target.listeners = number(*value, "JSEventListeners");
  if (const auto* value = optional(json, "Documents")) target.documents = number(*value, "Documents");
  if (const auto* value = optional(json, "NavigationStart")) {
    target.navigationStart = number(*value, "NavigationStart");
  }
}

}  // namespace ostrel::ChromeInspector

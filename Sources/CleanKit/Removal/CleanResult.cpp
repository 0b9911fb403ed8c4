/*
 * Turns a removal's result into a JSON object and back, with the same key names on both sides, so
 * a key renamed in one function must be renamed in the other.
 */
#include "CleanKit/Removal/CleanResult.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel {

void to_json(nlohmann::json& json, const CleanResult& result) {
  json = nlohmann::json{{"id", result.id},
                        {"removed", result.removed},
                        {"failed", result.failed},
                        {"bytes", result.bytes},
                        {"trashed", result.trashed}};
  if (result.spaceObservation) json["spaceObservation"] = *result.spaceObservation;
  // An empty list leaves no key, and the reader's reset turns that absence back into an empty
  // list.
  if (!result.deleted.empty()) json["deleted"] = result.deleted;
  if (!result.leftOut.empty()) json["leftOut"] = result.leftOut;
}

void from_json(const nlohmann::json& json, CleanResult& result) {
  using namespace JsonRead;
  // Clears whatever the caller's object held, since the optional keys below assign only when found
  // and would otherwise keep old values.
  result = CleanResult{};
  result.id = string(required(json, "id"), "id");
  result.removed = strings(required(json, "removed"), "removed");
  result.failed = stringMap(required(json, "failed"), "failed");
  result.bytes = int64(required(json, "bytes"), "bytes");
  result.trashed = boolean(required(json, "trashed"), "trashed");
  if (const auto* value = optional(json, "spaceObservation")) {
    // The conversion comes from the observation type's own JSON reader.
    result.spaceObservation = value->get<DiskSpaceObservation>();
  }
  if (const auto* value = optional(json, "deleted")) result.deleted = strings(*value, "deleted");
  if (const auto* value = optional(json, "leftOut")) result.leftOut = strings(*value, "leftOut");
}

}  // namespace ostrel

/*
 * Converts a group of identical files to and from JSON. All four keys are required, and the order
 * of the paths carries meaning because the first is the copy to keep; reclaimable is read as
 * stored, not recomputed.
 */
#include "CleanKit/Duplicates/DuplicateGroup.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel {

void to_json(nlohmann::json& json, const DuplicateGroup& group) {
  json = nlohmann::json{
      {"hash", group.hash}, {"size", group.size}, {"paths", group.paths}, {"reclaimable", group.reclaimable}};
}

void from_json(const nlohmann::json& json, DuplicateGroup& group) {
  using namespace JsonRead;
  group.hash = string(required(json, "hash"), "hash");
  group.size = int64(required(json, "size"), "size");
  group.paths = strings(required(json, "paths"), "paths");
  group.reclaimable = int64(required(json, "reclaimable"), "reclaimable");
}

}  // namespace ostrel

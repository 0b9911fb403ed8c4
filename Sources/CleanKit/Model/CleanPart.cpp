/*
 * Writes a part to JSON and reads it back through the strict readers, so a bad field throws an
 * error naming its key.
 */
#include "CleanKit/Model/CleanPart.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel {

void to_json(nlohmann::json& json, const CleanPart& part) {
  json = nlohmann::json{{"id", part.id}, {"title", part.title}, {"bytes", part.bytes}, {"paths", part.paths}};
  if (part.lastUsed) json["lastUsed"] = IsoDate::format(*part.lastUsed);
}

void from_json(const nlohmann::json& json, CleanPart& part) {
  using namespace JsonRead;
  part.id = string(required(json, "id"), "id");
  part.title = string(required(json, "title"), "title");
  part.bytes = int64(required(json, "bytes"), "bytes");
  // Clears any date already in the target, since an absent key assigns nothing below.
  part.lastUsed.reset();
  if (const auto* value = optional(json, "lastUsed")) part.lastUsed = date(*value, "lastUsed");
  part.paths = strings(required(json, "paths"), "paths");
}

}  // namespace ostrel

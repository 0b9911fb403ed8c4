/*
 * Maps a Duplicate to a flat JSON object and back.
 */
#include "CleanKit/Browser/Duplicate.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

void to_json(nlohmann::json& json, const Duplicate& duplicate) {
  json = nlohmann::json{{"url", duplicate.url}, {"title", duplicate.title}, {"count", duplicate.count}};
}

void from_json(const nlohmann::json& json, Duplicate& duplicate) {
  using namespace JsonRead;
  // No reset is needed before reading: all three fields are overwritten on success. A throw
  // partway leaves the earlier ones already changed.
  duplicate.url = string(required(json, "url"), "url");
  duplicate.title = string(required(json, "title"), "title");
  duplicate.count = int64(required(json, "count"), "count");
}

}  // namespace ostrel::ChromeInspector

/*
 * Turns an uninstall plan into JSON and back, key by key, with missing optional values left out
 * rather than written as null.
 */
#include "CleanKit/Uninstaller/UninstallPlan.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel {

void to_json(nlohmann::json& json, const UninstallPlan& plan) {
  json = nlohmann::json{
      {"app", plan.app}, {"paths", plan.paths}, {"bytes", plan.bytes}, {"receipts", plan.receipts}};
  if (plan.blocked) json["blocked"] = *plan.blocked;
  if (plan.kept) json["kept"] = *plan.kept;
}

void from_json(const nlohmann::json& json, UninstallPlan& plan) {
  // Read into a local first: when a key is missing or malformed, the throw leaves the caller's
  // `plan` as it was.
  UninstallPlan read;
  read.app = JsonRead::required(json, "app").get<InstalledApp>();
  read.paths = JsonRead::strings(JsonRead::required(json, "paths"), "paths");
  read.bytes = JsonRead::int64(JsonRead::required(json, "bytes"), "bytes");
  if (const auto* value = JsonRead::optional(json, "blocked"))
    read.blocked = JsonRead::string(*value, "blocked");
  read.receipts = JsonRead::strings(JsonRead::required(json, "receipts"), "receipts");
  if (const auto* value = JsonRead::optional(json, "kept")) {
    // Checked here so that a wrong type is reported as CleanKitError, not as the JSON library's
    // own type error.
    if (!value->is_array()) throw CleanKitError("kept: expected an array");
    read.kept = value->get<std::vector<AppLeftover>>();
  }
  plan = std::move(read);
}

}  // namespace ostrel

/*
 * Works out a group's total size and latest use from its items on every call, and stores only the
 * identifier and the items as JSON.
 */
#include "CleanKit/Uninstaller/OrphanData.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/Saturating.h"

#include <nlohmann/json.hpp>

namespace ostrel {

std::int64_t OrphanData::bytes() const {
  std::int64_t sum = 0;
  for (const AppLeftover& item : items) sum = saturatingAdd(sum, item.bytes);
  return sum;
}

std::optional<Date> OrphanData::lastUsed() const {
  std::optional<Date> latest;
  for (const AppLeftover& item : items) {
    // Items without a date are passed over, and the first dated one is taken whatever its value:
    // none, 5, 3 gives 5.
    if (item.lastUsed && (!latest || *item.lastUsed > *latest)) latest = item.lastUsed;
  }
  return latest;
}

void to_json(nlohmann::json& json, const OrphanData& orphan) {
  json = nlohmann::json{{"bundleID", orphan.bundleID}, {"items", orphan.items}};
}

void from_json(const nlohmann::json& json, OrphanData& orphan) {
  // Filled first and moved into `orphan` last, so a throw leaves `orphan` unchanged.
  OrphanData read;
  read.bundleID = JsonRead::string(JsonRead::required(json, "bundleID"), "bundleID");
  const nlohmann::json& items = JsonRead::required(json, "items");
  if (!items.is_array()) throw CleanKitError("items: expected an array");
  read.items = items.get<std::vector<AppLeftover>>();
  orphan = std::move(read);
}

}  // namespace ostrel

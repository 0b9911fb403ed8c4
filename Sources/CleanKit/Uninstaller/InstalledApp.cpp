#include "CleanKit/Uninstaller/InstalledApp.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/Saturating.h"

#include <nlohmann/json.hpp>

namespace ostrel {

std::int64_t InstalledApp::leftoverBytes() const {
  std::int64_t sum = 0;
  for (const AppLeftover& leftover : leftovers) sum = saturatingAdd(sum, leftover.bytes);
  return sum;
}

std::int64_t InstalledApp::totalBytes() const {
  return saturatingAdd(bytes, leftoverBytes());
}

void to_json(nlohmann::json& json, const InstalledApp& app) {
  json = nlohmann::json{
      {"path", app.path}, {"name", app.name}, {"bytes", app.bytes}, {"leftovers", app.leftovers}};
  if (app.bundleID) json["bundleID"] = *app.bundleID;
  if (app.version) json["version"] = *app.version;
  if (app.protection) json["protected"] = *app.protection;
  if (app.cask) json["cask"] = *app.cask;
}

void from_json(const nlohmann::json& json, InstalledApp& app) {
  InstalledApp read(JsonRead::string(JsonRead::required(json, "path"), "path"),
                    JsonRead::string(JsonRead::required(json, "name"), "name"));
  if (const auto* value = JsonRead::optional(json, "bundleID"))
    read.bundleID = JsonRead::string(*value, "bundleID");
  if (const auto* value = JsonRead::optional(json, "version"))
    read.version = JsonRead::string(*value, "version");
  read.bytes = JsonRead::int64(JsonRead::required(json, "bytes"), "bytes");
  const nlohmann::json& leftovers = JsonRead::required(json, "leftovers");
  if (!leftovers.is_array()) throw CleanKitError("leftovers: expected an array");
  read.leftovers = leftovers.get<std::vector<AppLeftover>>();
  if (const auto* value = JsonRead::optional(json, "protected"))
    read.protection = JsonRead::string(*value, "protected");
  if (const auto* value = JsonRead::optional(json, "cask")) read.cask = JsonRead::string(*value, "cask");
  app = std::move(read);
}

}  // namespace ostrel

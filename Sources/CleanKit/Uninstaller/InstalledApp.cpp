/*
 * Adds up an application's sizes and converts the application to and from JSON. The two
 * conversions mirror each other: a key that encoding leaves out is one that decoding accepts as
 * absent, falling back to the member's default. Encoding and decoding share one table for the
 * source names, so both directions agree on the spelling. Malformed input ends decoding with an
 * exception before the caller's object is changed.
 */
#include "CleanKit/Uninstaller/InstalledApp.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/Saturating.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace ostrel {

std::int64_t InstalledApp::leftoverBytes() const {
  std::int64_t sum = 0;
  // The app's own folder, and what lies in it, is counted in `bytes`.
  for (const AppLeftover& leftover : leftovers) {
    // The slash added to `path` makes the prefix test stop at a folder boundary. With `path`
    // "/opt/a", the leftovers "/opt/a" and "/opt/a/cache" are skipped, while "/opt/ab" is a
    // sibling and is counted.
    if (leftover.path != path && !leftover.path.starts_with(path + "/")) sum = saturatingAdd(sum, leftover.bytes);
  }
  return sum;
}

std::int64_t InstalledApp::totalBytes() const {
  return saturatingAdd(bytes, leftoverBytes());
}

namespace {

// Each source needs an entry here. One without an entry would be encoded with no "source" key and
// so come back from decoding as `bundle`.
constexpr std::array<std::pair<AppSource, const char*>, 6> sourceNames = {{{AppSource::bundle, "bundle"},
                                                                         {AppSource::flatpakUser, "flatpakUser"},
                                                                         {AppSource::flatpakSystem, "flatpakSystem"},
                                                                         {AppSource::appImage, "appImage"},
                                                                         {AppSource::home, "home"},
                                                                         {AppSource::package, "package"}}};

}  // namespace

void to_json(nlohmann::json& json, const InstalledApp& app) {
  // These four keys are written even when the size is 0 or there are no leftovers (an empty
  // array), because `from_json` requires them.
  json = nlohmann::json{
      {"path", app.path}, {"name", app.name}, {"bytes", app.bytes}, {"leftovers", app.leftovers}};
  if (app.bundleID) json["bundleID"] = *app.bundleID;
  if (app.version) json["version"] = *app.version;
  if (app.protection) json["protected"] = *app.protection;
  if (app.cask) json["cask"] = *app.cask;
  if (app.source != AppSource::bundle) {
    for (const auto& [source, name] : sourceNames)
      if (source == app.source) json["source"] = name;
  }
  if (!app.aliases.empty()) json["aliases"] = app.aliases;
  if (app.package) {
    // A list of pairs that each start with a string becomes a JSON object, not an array. "profile"
    // is added afterwards so that its key exists only when there is a value.
    json["package"] = {{"manager", app.package->manager}, {"name", app.package->name}};
    if (app.package->profile) json["package"]["profile"] = *app.package->profile;
  }
  if (app.icon) json["icon"] = *app.icon;
  if (app.sharedProgram) json["sharedProgram"] = *app.sharedProgram;
  if (!app.categories.empty()) json["categories"] = app.categories;
  if (!app.unanswered.empty()) json["unanswered"] = app.unanswered;
}

// Decodes into the local `read` and assigns it to `app` as the last step, so a throw at any key
// leaves `app` as it was. Members whose keys are absent keep the defaults of a newly made app.
void from_json(const nlohmann::json& json, InstalledApp& app) {
  InstalledApp read(JsonRead::string(JsonRead::required(json, "path"), "path"),
                    JsonRead::string(JsonRead::required(json, "name"), "name"));
  if (const auto* value = JsonRead::optional(json, "bundleID"))
    read.bundleID = JsonRead::string(*value, "bundleID");
  if (const auto* value = JsonRead::optional(json, "version"))
    read.version = JsonRead::string(*value, "version");
  read.bytes = JsonRead::int64(JsonRead::required(json, "bytes"), "bytes");
  const nlohmann::json& leftovers = JsonRead::required(json, "leftovers");
  // Checked here so that a wrong kind is reported as CleanKitError; the library's own vector
  // conversion would throw its own exception type instead.
  if (!leftovers.is_array()) throw CleanKitError("leftovers: expected an array");
  read.leftovers = leftovers.get<std::vector<AppLeftover>>();
  if (const auto* value = JsonRead::optional(json, "protected"))
    read.protection = JsonRead::string(*value, "protected");
  if (const auto* value = JsonRead::optional(json, "cask")) read.cask = JsonRead::string(*value, "cask");
  // Without the key the source stays `bundle`, matching what `to_json` leaves out. The explicit
  // text "bundle" is accepted too, since the table holds it, but an unknown text throws instead of
  // falling back to `bundle`.
  if (const auto* value = JsonRead::optional(json, "source")) {
    const std::string text = JsonRead::string(*value, "source");
    const auto known = std::find_if(sourceNames.begin(), sourceNames.end(),
                                    [&](const auto& entry) { return text == entry.second; });
    if (known == sourceNames.end()) throw CleanKitError("source: unknown value " + text);
    read.source = known->first;
  }
  if (const auto* value = JsonRead::optional(json, "aliases")) {
    if (!value->is_array()) throw CleanKitError("aliases: expected an array");
    for (const auto& alias : *value) read.aliases.push_back(JsonRead::string(alias, "aliases"));
  }
  // The package itself is optional, but once it is there both "manager" and "name" are required;
  // only "profile" may be absent. The dotted names passed along tell these keys from the
  // application's own "name".
  if (const auto* value = JsonRead::optional(json, "package")) {
    if (!value->is_object()) throw CleanKitError("package: expected an object");
    read.package = SystemPackage{JsonRead::string(JsonRead::required(*value, "manager"), "package.manager"),
                                 JsonRead::string(JsonRead::required(*value, "name"), "package.name")};
    if (const auto* profile = JsonRead::optional(*value, "profile"))
      read.package->profile = JsonRead::string(*profile, "package.profile");
  }
  if (const auto* value = JsonRead::optional(json, "icon")) read.icon = JsonRead::string(*value, "icon");
  if (const auto* value = JsonRead::optional(json, "sharedProgram"))
    read.sharedProgram = JsonRead::string(*value, "sharedProgram");
  if (const auto* value = JsonRead::optional(json, "categories"))
    read.categories = JsonRead::strings(*value, "categories");
  if (const auto* value = JsonRead::optional(json, "unanswered"))
    read.unanswered = JsonRead::strings(*value, "unanswered");
  app = std::move(read);
}

}  // namespace ostrel

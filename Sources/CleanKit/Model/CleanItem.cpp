/*
 * Decides whether a cleaning item can be cleaned, narrows an item to some of its parts, and
 * converts items to and from JSON. Narrowing works on a copy and recomputes the totals from the
 * kept parts, so the result can be tested with cleanable like a full item. In JSON, optional
 * fields are written only when present, and reading starts from a fresh item so that missing ones
 * stay absent.
 */
#include "CleanKit/Model/CleanItem.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/Saturating.h"

#include "OstrelL10n/L10n.h"

#include <nlohmann/json.hpp>

namespace ostrel {

bool CleanItem::cleanable() const {
  // The presence of a blocked text is enough, whatever it says.
  if (blocked) return false;
  if (bytes < 1) return false;
  // An item may have no paths and still be cleanable through its commands.
  return !paths.empty() || (commands && !commands->empty());
}

namespace {

constexpr std::string_view separator = " \u00B7 ";

bool hasDigit(std::string_view text) {
  // Any numeric character counts, Chinese numerals aside: the counts in titles are written in
  // ASCII digits by trCount.
  for (const char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

}  // namespace

CleanItem CleanItem::only(const std::set<std::string>& partIDs) const {
  // An item without parts cannot be narrowed: it comes back whole and partIDs is ignored.
  if (!parts) return *this;
  CleanItem reduced = *this;
  std::vector<CleanPart> kept;
  for (const CleanPart& part : *parts) {
    // The kept parts stay in the item's order, and IDs that match no part have no effect.
    if (partIDs.contains(part.id)) kept.push_back(part);
  }
  // The kept parts are a subset of the item's, so equal counts mean that nothing was dropped.
  const bool all = kept.size() == parts->size();
  // The totals are rebuilt even when every part is kept. When none is, bytes stays 0 and cleanable
  // gives false, even if the item has commands.
  reduced.paths.clear();
  reduced.bytes = 0;
  reduced.lastUsed.reset();
  std::int64_t pathCount = 0;
  for (const CleanPart& part : kept) {
    reduced.paths.insert(reduced.paths.end(), part.paths.begin(), part.paths.end());
    reduced.bytes = saturatingAdd(reduced.bytes, part.bytes);
    pathCount += static_cast<std::int64_t>(part.paths.size());
    if (part.lastUsed && (!reduced.lastUsed || *part.lastUsed > *reduced.lastUsed))
      reduced.lastUsed = part.lastUsed;
  }
  if (!all) {
    // Parts carry no file count here, so a reduced item counts its paths instead; a full selection
    // keeps the original number.
    reduced.files = pathCount;
    const size_t last = title.rfind(separator);
    // Only a title whose last section holds a digit is taken to end in a count. With 3 parts kept,
    // "Logs · 12 sessions" becomes "Logs · 3 sessions", while "Logs · old" stays as it is.
    if (last != std::string::npos && hasDigit(std::string_view(title).substr(last + separator.size()))) {
      reduced.title = title.substr(0, last + separator.size()) +
                      trCount(static_cast<long long>(kept.size()), "%1$@ session", "%1$@ sessions");
    }
  }
  // The move comes last because the title above still needs the size of kept.
  reduced.parts = std::move(kept);
  return reduced;
}

void to_json(nlohmann::json& json, const CleanItem& item) {
  json = nlohmann::json{
      {"id", item.id},         {"category", item.category}, {"title", item.title}, {"detail", item.detail},
      {"safety", item.safety}, {"bytes", item.bytes},       {"files", item.files}, {"paths", item.paths},
  };
  // From here on an absent value writes no key at all, rather than a null.
  if (item.lastUsed) json["lastUsed"] = IsoDate::format(*item.lastUsed);
  if (item.note) json["note"] = *item.note;
  if (item.blocked) json["blocked"] = *item.blocked;
  if (item.hint) json["hint"] = *item.hint;
  if (item.afterClean) json["afterClean"] = *item.afterClean;
  if (item.commands) json["commands"] = *item.commands;
  if (item.parts) json["parts"] = *item.parts;
  if (item.group) json["group"] = *item.group;
  if (item.measure) json["measure"] = *item.measure;
  if (item.identities) json["identities"] = *item.identities;
}

void from_json(const nlohmann::json& json, CleanItem& item) {
  using namespace JsonRead;
  // Without this reset, an item that is reused would keep old values in the optional fields the
  // JSON leaves out. A throw further down leaves the item partly filled.
  item = CleanItem{};
  item.id = string(required(json, "id"), "id");
  item.category = required(json, "category").get<CleanCategory>();
  item.title = string(required(json, "title"), "title");
  item.detail = string(required(json, "detail"), "detail");
  item.safety = required(json, "safety").get<Safety>();
  item.bytes = int64(required(json, "bytes"), "bytes");
  item.files = int64(required(json, "files"), "files");
  item.paths = strings(required(json, "paths"), "paths");
  if (const auto* value = optional(json, "lastUsed")) item.lastUsed = date(*value, "lastUsed");
  if (const auto* value = optional(json, "note")) item.note = string(*value, "note");
  if (const auto* value = optional(json, "blocked")) item.blocked = string(*value, "blocked");
  if (const auto* value = optional(json, "hint")) item.hint = string(*value, "hint");
  if (const auto* value = optional(json, "afterClean")) item.afterClean = strings(*value, "afterClean");
  if (const auto* value = optional(json, "commands")) {
    // Looping over a JSON object would visit its values as if it were a list, so the kind is
    // checked first.
    if (!value->is_array()) throw CleanKitError("commands: expected an array of arrays of strings");
    std::vector<std::vector<std::string>> commands;
    for (const auto& command : *value) commands.push_back(strings(command, "commands"));
    // The list is assigned only once every command has been read, so a bad entry never leaves half
    // a list in the item.
    item.commands = std::move(commands);
  }
  if (const auto* value = optional(json, "parts")) {
    if (!value->is_array()) throw CleanKitError("parts: expected an array");
    std::vector<CleanPart> parts;
    for (const auto& part : *value) parts.push_back(part.get<CleanPart>());
    item.parts = std::move(parts);
  }
  if (const auto* value = optional(json, "group")) item.group = string(*value, "group");
  if (const auto* value = optional(json, "measure")) item.measure = strings(*value, "measure");
  if (const auto* value = optional(json, "identities")) item.identities = stringMap(*value, "identities");
}

}  // namespace ostrel

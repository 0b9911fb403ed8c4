#pragma once

#include "CleanKit/Model/CleanCategory.h"
#include "CleanKit/Model/CleanPart.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Model/Safety.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// One cleanable finding of a disk scan, identified by `id` (unique within a report and stable
// from one scan to the next, so a selection can be carried over).
struct CleanItem {
  std::string id;
  CleanCategory category = CleanCategory::system;
  std::string title;  // already in the interface language of the scan
  std::string detail;
  Safety safety = Safety::review;
  std::int64_t bytes = 0;  // what cleaning frees, as the scan measured it
  std::int64_t files = 0;
  std::optional<Date> lastUsed;
  std::vector<std::string> paths;  // absolute paths cleaning deletes or moves to the Trash
  std::optional<std::string> note;
  // A translated sentence saying why the item cannot be cleaned now; the item is then shown but
  // never cleaned.
  std::optional<std::string> blocked;
  std::optional<std::string> hint;
  // Shell command lines run after at least one of the item's paths was removed.
  std::optional<std::vector<std::string>> afterClean;
  // Argument vectors that remove the item through the tool that owns it.
  std::optional<std::vector<std::vector<std::string>>> commands;
  std::optional<std::vector<CleanPart>> parts;
  // The folder the item's paths must belong to (a project folder).
  std::optional<std::string> group;
  // Paths measured before and after tool-managed removal to count the bytes it freed.
  std::optional<std::vector<std::string>> measure;
  // Path -> "device:inode" as the scan saw it; removal refuses a path whose identity changed.
  std::optional<std::map<std::string, std::string>> identities;

  // Not blocked, at least 1 byte, and paths or a non-empty command list.
  bool cleanable() const;

  // The item reduced to the parts whose ids are in `partIDs`: paths, bytes, files and lastUsed
  // are rebuilt from the kept parts, and a title shaped "... · <n> sessions" is recounted. An
  // item without parts is returned unchanged.
  CleanItem only(const std::set<std::string>& partIDs) const;
};

// JSON keys are the field names; absent optionals are left out and a null reads as absent.
// Decoding throws CleanKitError on a missing required key or a value of the wrong kind.
void to_json(nlohmann::json& json, const CleanItem& item);
void from_json(const nlohmann::json& json, CleanItem& item);

}  // namespace ostrel

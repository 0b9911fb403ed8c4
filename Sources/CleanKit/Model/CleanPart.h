#pragma once

#include "CleanKit/Model/IsoDate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One selectable piece of a cleaning item, identified by `id` (unique among the item's parts).
struct CleanPart {
  std::string id;
  std::string title;
  std::int64_t bytes = 0;          // what removing the part frees
  std::optional<Date> lastUsed;    // newest use, when known
  std::vector<std::string> paths;  // absolute paths removing the part deletes

  bool operator==(const CleanPart&) const = default;
};

// JSON keys are the field names; "lastUsed" is left out when absent.
void to_json(nlohmann::json& json, const CleanPart& part);
void from_json(const nlohmann::json& json, CleanPart& part);

}  // namespace ostrel

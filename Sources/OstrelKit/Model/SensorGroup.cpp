/*
 * Translates sensor groups to their text names and back, for JSON too. Parsing has no table of its
 * own: it walks allSensorGroups and compares each rawValue, so a group left out of that array
 * could be written but not read back.
 */
#include "OstrelKit/Model/SensorGroup.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ostrel {

std::string_view rawValue(SensorGroup group) {
  switch (group) {
    case SensorGroup::cpu:
      return "CPU";
    case SensorGroup::gpu:
      return "GPU";
    case SensorGroup::memory:
      return "Memory";
    case SensorGroup::storage:
      return "Storage";
    case SensorGroup::battery:
      return "Battery";
    case SensorGroup::ambient:
      return "Ambient";
    case SensorGroup::board:
      return "Board";
    case SensorGroup::other:
      return "Other";
  }
  // Only a value outside the enumerators gets here.
  return "Other";
}

std::optional<SensorGroup> sensorGroup(std::string_view raw) {
  for (SensorGroup group : allSensorGroups) {
    if (rawValue(group) == raw) return group;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, SensorGroup group) {
  json = std::string(rawValue(group));
}

void from_json(const nlohmann::json& json, SensorGroup& group) {
  auto parsed = sensorGroup(json.get<std::string>());
  // The group passed in is still untouched when this throws.
  if (!parsed) throw nlohmann::json::type_error::create(302, "unknown sensor group " + json.dump(), &json);
  group = *parsed;
}

}  // namespace ostrel

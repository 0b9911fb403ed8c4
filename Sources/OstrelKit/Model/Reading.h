#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "OstrelKit/Model/SensorGroup.h"

namespace ostrel {

// One sensor value of one moment.
//
// `key` is the four-character SMC key ("TC0P"), or for a HID thermal sensor "hid:" followed by
// the name it is shown under. `value` is in the unit of the sensor's quantity; `known` says the
// catalog names the sensor (only known readings count towards the snapshot's aggregates).
struct Reading {
  std::string key;
  std::string name;
  SensorGroup group = SensorGroup::other;
  double value = 0;
  bool known = false;

  const std::string& id() const { return key; }
  bool operator==(const Reading&) const = default;
};

// JSON object with the keys "key", "name", "group", "value", "known", all required.
void to_json(nlohmann::json& json, const Reading& reading);
void from_json(const nlohmann::json& json, Reading& reading);

}  // namespace ostrel

template <>
struct std::hash<ostrel::Reading> {
  std::size_t operator()(const ostrel::Reading& reading) const noexcept;
};

/*
 * Converts a reading to a flat JSON object and back, and hashes the same five fields that equality
 * compares.
 */
#include "OstrelKit/Model/Reading.h"

#include <nlohmann/json.hpp>

#include "OstrelKit/Model/Hashing.h"

namespace ostrel {

void to_json(nlohmann::json& json, const Reading& reading) {
  json = nlohmann::json{{"key", reading.key},
                        {"name", reading.name},
                        {"group", reading.group},
                        {"value", reading.value},
                        {"known", reading.known}};
}

void from_json(const nlohmann::json& json, Reading& reading) {
  reading.key = json.at("key").get<std::string>();
  reading.name = json.at("name").get<std::string>();
  // Read through the group's own from_json, so an unknown group name throws here, after key and
  // name have already been replaced.
  reading.group = json.at("group").get<SensorGroup>();
  reading.value = json.at("value").get<double>();
  reading.known = json.at("known").get<bool>();
}

}  // namespace ostrel

std::size_t std::hash<ostrel::Reading>::operator()(const ostrel::Reading& reading) const noexcept {
  return ostrel::hashAll(reading.key, reading.name, reading.group, reading.value, reading.known);
}

/*
 * Turns a battery record into JSON and back, derives its power and hashes it. The measured fields
 * pass through a pair of templates, so an absent one gets no key when written and a missing key
 * reads back as absent. The hash takes in the same eight fields that the defaulted equality
 * compares, which keeps equal records on equal hashes.
 */
#include "OstrelKit/Model/BatteryInfo.h"

#include <nlohmann/json.hpp>

#include "OstrelKit/Model/Hashing.h"

namespace ostrel {
namespace {

template <class T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

template <class T>
std::optional<T> getOptional(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  // An explicit null counts as absent too, while a value of the wrong type still throws from get.
  if (found == json.end() || found->is_null()) return std::nullopt;
  return found->get<T>();
}

}  // namespace

std::optional<double> BatteryInfo::power() const {
  // The sign follows the current: -2 A at 12 V gives -24 W.
  if (!amperage || !voltage) return std::nullopt;
  return *amperage * *voltage;
}

void to_json(nlohmann::json& json, const BatteryInfo& battery) {
  json = nlohmann::json::object();
  putOptional(json, "percent", battery.percent);
  putOptional(json, "temperature", battery.temperature);
  putOptional(json, "voltage", battery.voltage);
  putOptional(json, "amperage", battery.amperage);
  putOptional(json, "cycleCount", battery.cycleCount);
  putOptional(json, "health", battery.health);
  json["charging"] = battery.charging;
  json["externalPower"] = battery.externalPower;
}

void from_json(const nlohmann::json& json, BatteryInfo& battery) {
  battery.percent = getOptional<double>(json, "percent");
  battery.temperature = getOptional<double>(json, "temperature");
  battery.voltage = getOptional<double>(json, "voltage");
  battery.amperage = getOptional<double>(json, "amperage");
  battery.cycleCount = getOptional<std::int64_t>(json, "cycleCount");
  battery.health = getOptional<double>(json, "health");
  // Throws when the flag is missing, and by then the measured fields have already been
  // overwritten.
  battery.charging = json.at("charging").get<bool>();
  battery.externalPower = json.at("externalPower").get<bool>();
}

}  // namespace ostrel

std::size_t std::hash<ostrel::BatteryInfo>::operator()(const ostrel::BatteryInfo& battery) const noexcept {
  return ostrel::hashAll(battery.percent, battery.temperature, battery.voltage, battery.amperage,
                         battery.cycleCount, battery.health, battery.charging, battery.externalPower);
}

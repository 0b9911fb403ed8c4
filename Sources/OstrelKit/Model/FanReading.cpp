/*
 * Works out where a fan's speed lies within its limits, and converts and hashes fan records.
 */
#include "OstrelKit/Model/FanReading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "OstrelKit/Model/Hashing.h"

namespace ostrel {

double FanReading::load() const {
  // Negated so that a NaN limit ends here as well as an empty range; the division below then never
  // has a zero divisor.
  if (!(min < max)) return 0;
  double fraction = (rpm - min) / (max - min);
  if (std::isnan(fraction)) return 0;
  // With limits 1000 and 5000, 2000 rpm gives 0.25, and 900 rpm is raised to 0.
  return std::clamp(fraction, 0.0, 1.0);
}

void to_json(nlohmann::json& json, const FanReading& fan) {
  json = nlohmann::json{{"id", fan.id},   {"name", fan.name}, {"rpm", fan.rpm},
                        {"min", fan.min}, {"max", fan.max},   {"manual", fan.manual}};
  if (fan.target) json["target"] = *fan.target;
}

void from_json(const nlohmann::json& json, FanReading& fan) {
  fan.id = json.at("id").get<int>();
  fan.name = json.at("name").get<std::string>();
  fan.rpm = json.at("rpm").get<double>();
  fan.min = json.at("min").get<double>();
  fan.max = json.at("max").get<double>();
  // Drops a target the object held before, since the key may be missing.
  fan.target = std::nullopt;
  if (auto found = json.find("target"); found != json.end() && !found->is_null())
    fan.target = found->get<double>();
  fan.manual = json.at("manual").get<bool>();
}

}  // namespace ostrel

std::size_t std::hash<ostrel::FanReading>::operator()(const ostrel::FanReading& fan) const noexcept {
  return ostrel::hashAll(fan.id, fan.name, fan.rpm, fan.min, fan.max, fan.target, fan.manual);
}

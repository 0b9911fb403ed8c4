/*
 * Converts curve sensors to and from their text. rawValue() holds the only table: curveSensor()
 * searches it backwards through allCurveSensors, and the JSON functions build on these two.
 */
#include "OstrelKit/Fans/CurveSensor.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ostrel {

std::string_view rawValue(CurveSensor sensor) {
  switch (sensor) {
    case CurveSensor::cpu:
      return "cpu";
    case CurveSensor::gpu:
      return "gpu";
    case CurveSensor::max:
      return "max";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "max";
}

std::optional<CurveSensor> curveSensor(std::string_view raw) {
  for (CurveSensor sensor : allCurveSensors) {
    if (rawValue(sensor) == raw) return sensor;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, CurveSensor sensor) {
  json = std::string(rawValue(sensor));
}

void from_json(const nlohmann::json& json, CurveSensor& sensor) {
  auto parsed = curveSensor(json.get<std::string>());
  if (!parsed) throw nlohmann::json::type_error::create(302, "unknown curve sensor " + json.dump(), &json);
  sensor = *parsed;
}

}  // namespace ostrel

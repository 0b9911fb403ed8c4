/*
 * Maps each quantity to its text name and unit, and back from the name. The switch in rawValue is
 * the single table of names: parsing compares against it and both JSON functions rely on it, so a
 * new case needs a name, a unit and a place in the candidate list.
 */
#include "OstrelKit/Model/Quantity.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ostrel {

std::string_view rawValue(Quantity quantity) {
  switch (quantity) {
    case Quantity::temperature:
      return "temperature";
    case Quantity::power:
      return "power";
    case Quantity::voltage:
      return "voltage";
    case Quantity::current:
      return "current";
  }
  // Reached only with a value that is none of the enumerators.
  return "temperature";
}

std::optional<Quantity> quantity(std::string_view raw) {
  for (Quantity candidate : {Quantity::temperature, Quantity::power, Quantity::voltage, Quantity::current}) {
    if (rawValue(candidate) == raw) return candidate;
  }
  return std::nullopt;
}

std::string_view unit(Quantity quantity) {
  switch (quantity) {
    case Quantity::temperature:
      return "°C";
    case Quantity::power:
      return "W";
    case Quantity::voltage:
      return "V";
    case Quantity::current:
      return "A";
  }
  return "";
}

void to_json(nlohmann::json& json, Quantity quantity) {
  json = std::string(rawValue(quantity));
}

void from_json(const nlohmann::json& json, Quantity& result) {
  auto parsed = quantity(json.get<std::string>());
  // Thrown before result is assigned, so the caller's value stays as it was.
  if (!parsed) throw nlohmann::json::type_error::create(302, "unknown quantity " + json.dump(), &json);
  result = *parsed;
}

}  // namespace ostrel

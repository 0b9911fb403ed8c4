#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

// The kind of value a sensor reports.
enum class Quantity { temperature, power, voltage, current };

// "temperature", "power", "voltage", "current".
std::string_view rawValue(Quantity quantity);
std::optional<Quantity> quantity(std::string_view raw);

// "°C", "W", "V", "A".
std::string_view unit(Quantity quantity);

void to_json(nlohmann::json& json, Quantity quantity);
void from_json(const nlohmann::json& json, Quantity& quantity);

}  // namespace ostrel

#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

// Which temperature a fan curve follows. The order of the cases is the order a picker lists them.
enum class CurveSensor { cpu, gpu, max };

inline constexpr std::array<CurveSensor, 3> allCurveSensors = {CurveSensor::cpu, CurveSensor::gpu,
                                                               CurveSensor::max};

// "cpu", "gpu", "max".
std::string_view rawValue(CurveSensor sensor);
std::optional<CurveSensor> curveSensor(std::string_view raw);

// Serialised as the raw value; reading any other text throws nlohmann::json::type_error.
void to_json(nlohmann::json& json, CurveSensor sensor);
void from_json(const nlohmann::json& json, CurveSensor& sensor);

}  // namespace ostrel

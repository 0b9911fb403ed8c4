#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

// The family a sensor belongs to. The order of the cases is the order in which views list groups.
enum class SensorGroup { cpu, gpu, memory, storage, battery, ambient, board, other };

inline constexpr std::array<SensorGroup, 8> allSensorGroups = {
    SensorGroup::cpu,     SensorGroup::gpu,     SensorGroup::memory, SensorGroup::storage,
    SensorGroup::battery, SensorGroup::ambient, SensorGroup::board,  SensorGroup::other};

// "CPU", "GPU", "Memory", "Storage", "Battery", "Ambient", "Board", "Other".
std::string_view rawValue(SensorGroup group);

// Exactly the raw values above (case-sensitive); anything else gives nothing.
std::optional<SensorGroup> sensorGroup(std::string_view raw);

// Serialised as the raw value; reading any other text throws nlohmann::json::type_error.
void to_json(nlohmann::json& json, SensorGroup group);
void from_json(const nlohmann::json& json, SensorGroup& group);

}  // namespace ostrel

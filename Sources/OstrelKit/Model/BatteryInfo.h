#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

// The internal battery's state. Every measured field is absent when the battery did not report a
// usable value; the two flags are false when not reported.
struct BatteryInfo {
  std::optional<double> percent = std::nullopt;      // charge, 0-100
  std::optional<double> temperature = std::nullopt;  // °C
  std::optional<double> voltage = std::nullopt;      // V
  std::optional<double> amperage = std::nullopt;     // A, negative while discharging
  std::optional<std::int64_t> cycleCount = std::nullopt;
  std::optional<double> health =
      std::nullopt;  // full-charge capacity as a fraction 0-1 of the design capacity
  bool charging = false;
  bool externalPower = false;

  // amperage × voltage in W when both are present.
  std::optional<double> power() const;

  bool operator==(const BatteryInfo&) const = default;
};

// JSON keys "percent", "temperature", "voltage", "amperage", "cycleCount", "health", "charging",
// "externalPower"; absent optionals are left out and may be missing when reading; the two flags
// are required.
void to_json(nlohmann::json& json, const BatteryInfo& battery);
void from_json(const nlohmann::json& json, BatteryInfo& battery);

}  // namespace ostrel

template <>
struct std::hash<ostrel::BatteryInfo> {
  std::size_t operator()(const ostrel::BatteryInfo& battery) const noexcept;
};

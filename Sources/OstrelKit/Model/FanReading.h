#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

// One fan of one moment. `id` is the fan's index on the SMC, the number fan policies use too;
// `min` and `max` are its limits in rpm; `target` is present when the SMC reported a target
// (the sampler reads it for fans under manual control only).
struct FanReading {
  int id = 0;
  std::string name;
  double rpm = 0;
  double min = 0;
  double max = 0;
  std::optional<double> target = std::nullopt;
  bool manual = false;

  // Where the speed sits between the limits, clamped to 0...1; 0 when the limits are not a range
  // (min not below max) or the result is not a number.
  double load() const;

  bool operator==(const FanReading&) const = default;
};

// JSON keys "id", "name", "rpm", "min", "max", "target", "manual"; "target" is left out when
// absent and may be missing when reading.
void to_json(nlohmann::json& json, const FanReading& fan);
void from_json(const nlohmann::json& json, FanReading& fan);

}  // namespace ostrel

template <>
struct std::hash<ostrel::FanReading> {
  std::size_t operator()(const ostrel::FanReading& fan) const noexcept;
};

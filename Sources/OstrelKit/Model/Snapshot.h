#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "OstrelKit/Fans/CurveSensor.h"
#include "OstrelKit/Model/BatteryInfo.h"
#include "OstrelKit/Model/FanReading.h"
#include "OstrelKit/Model/Reading.h"

namespace ostrel {

// Everything one sample read: the sensor readings in the order the sampler produced them, the
// fans and the battery (absent when the sample did not include it or there is none).
//
// The temperature aggregates count only usable readings: those the catalog knows and whose value
// is finite. An unknown sensor never decides the hottest temperature, however hot it reads.
struct Snapshot {
  std::chrono::system_clock::time_point timestamp;
  std::vector<Reading> temperatures;
  std::vector<FanReading> fans;
  std::vector<Reading> power;
  std::vector<Reading> voltages;
  std::vector<Reading> currents;
  std::optional<BatteryInfo> battery = std::nullopt;

  // Largest usable temperature of group cpu / gpu / any group; absent when there is none.
  std::optional<double> cpu() const;
  std::optional<double> gpu() const;
  std::optional<double> maximumKnownTemperature() const;

  // The larger of cpu() and gpu() among those present; with neither, maximumKnownTemperature().
  // The temperature the fan failsafe watches.
  std::optional<double> hottest() const;

  std::optional<double> maxTemperature(SensorGroup group) const;
  // Mean of the usable readings of the group, summed in list order; absent when none.
  std::optional<double> averageTemperature(SensorGroup group) const;

  // The input of a fan curve: cpu() or gpu() falling back to hottest(), or hottest() for max.
  std::optional<double> temperature(CurveSensor sensor) const;

  // First "PSTR" (system total), else first "PDTR" (DC in); values taken as they are.
  std::optional<double> systemPower() const;
  // First "PCPC", else "PCPT", else "PC0R".
  std::optional<double> cpuPower() const;
};

// JSON keys "timestamp", "temperatures", "fans", "power", "voltages", "currents", "battery";
// "battery" is left out when absent. The timestamp is written in UTC as ISO 8601 with
// milliseconds ("2026-03-01T09:30:00.250Z") and read back in the same form.
void to_json(nlohmann::json& json, const Snapshot& snapshot);
void from_json(const nlohmann::json& json, Snapshot& snapshot);

}  // namespace ostrel

#pragma once

#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <optional>
#include <vector>

namespace ostrel::testing {

// A sample with the given CPU and GPU temperatures (known sensors), other known temperatures,
// fan speeds and system power.
inline Snapshot sample(std::optional<double> cpu, std::optional<double> gpu = std::nullopt,
                       std::vector<double> fans = {}, std::optional<double> power = std::nullopt,
                       std::vector<double> others = {}) {
  Snapshot s;
  if (cpu) s.temperatures.push_back({"TC0P", "CPU", SensorGroup::cpu, *cpu, true});
  if (gpu) s.temperatures.push_back({"TG0P", "GPU", SensorGroup::gpu, *gpu, true});
  for (double value : others) s.temperatures.push_back({"TB0T", "Board", SensorGroup::board, value, true});
  int id = 0;
  for (double rpm : fans) s.fans.push_back({id++, "Fan", rpm, 1200, 6000, std::nullopt, false});
  if (power) s.power.push_back({"PDTR", "System", SensorGroup::other, *power, true});
  return s;
}

}  // namespace ostrel::testing

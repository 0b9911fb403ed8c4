#pragma once

#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <chrono>
#include <optional>
#include <vector>

namespace ostrel {

// One point of the ten-minute history the charts draw.
struct HistoryPoint {
  std::chrono::system_clock::time_point time;
  std::optional<double> cpu;
  std::optional<double> gpu;
  std::vector<double> fans;  // rpm per fan, in the sample's fan order
  std::optional<double> power;

  static HistoryPoint from(const Snapshot& snapshot);

  // Removes the leading points older than 600 s before now; a point exactly 600 s old stays.
  static void trim(std::vector<HistoryPoint>& history, std::chrono::system_clock::time_point now);
};

}  // namespace ostrel

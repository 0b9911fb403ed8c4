/*
 * Answers questions about one sample by scanning its readings; both temperature maxima share one
 * helper and differ only in the group filter.
 */
#include "OstrelApp/Models/Pending/Snapshot.h"

#include <cmath>

namespace ostrel::pending {
namespace {

// A null group means all groups. The result stays empty until a reading qualifies, so a maximum
// below zero is still reported correctly.
std::optional<double> largestKnown(const std::vector<Reading>& readings, const SensorGroup* group) {
  std::optional<double> best;
  for (const auto& reading : readings) {
    if (!reading.known || !std::isfinite(reading.value)) continue;
    if (group != nullptr && reading.group != *group) continue;
    if (!best || reading.value > *best) best = reading.value;
  }
  return best;
}

}  // namespace

std::optional<double> Snapshot::maxTemperature(SensorGroup group) const {
  return largestKnown(temperatures, &group);
}

std::optional<double> Snapshot::maximumKnownTemperature() const {
  return largestKnown(temperatures, nullptr);
}

std::optional<double> Snapshot::systemPower() const {
  for (const auto& reading : power) {
    // The first reading with this key wins.
    if (reading.key == "PDTR") return reading.value;
  }
  return std::nullopt;
}

}  // namespace ostrel::pending

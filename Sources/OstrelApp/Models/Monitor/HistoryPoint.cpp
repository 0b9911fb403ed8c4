/*
 * Reduces a full sample to the few figures the charts need and keeps the list of them short.
 */
#include "OstrelApp/Models/Monitor/HistoryPoint.h"

#include <algorithm>

namespace ostrel {

HistoryPoint HistoryPoint::from(const Snapshot& snapshot) {
  HistoryPoint point;
  point.time = snapshot.timestamp;
  point.cpu = snapshot.cpu();
  point.gpu = snapshot.gpu();
  for (const auto& fan : snapshot.fans) point.fans.push_back(fan.rpm);
  point.power = snapshot.systemPower();
  return point;
}

void HistoryPoint::trim(std::vector<HistoryPoint>& history, std::chrono::system_clock::time_point now) {
  auto cutoff = now - std::chrono::seconds(600);
  // The search stops at the first recent point, so the list must be in time order: an older point
  // behind it would stay.
  auto first =
      std::find_if(history.begin(), history.end(), [&](const HistoryPoint& p) { return p.time >= cutoff; });
  if (first == history.end()) return;  // no point qualifies: nothing is removed
  history.erase(history.begin(), first);
}

}  // namespace ostrel

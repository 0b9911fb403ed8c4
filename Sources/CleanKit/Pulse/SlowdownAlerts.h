#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Pulse/PulseRecord.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Which slowdown alerts to raise now, judged from the pulse records of the recent past and the
// latest reading: swap large and still growing ("swap"), memory pressure critical for a while
// ("memory"), a program busy for a long time ("cpu:" + its name), and a machine hot enough to slow
// itself down ("thermal"). The same key does not fire again within the cooldown. A plain value:
// its owner calls `evaluate` from one thread at a time, also while alerts are switched off, so
// that the cooldown runs on.
struct SlowdownAlerts {
  struct Limits {
    double swapGB = 8.0;             // swap in use from which the swap alert is considered
    double memoryCriticalFor = 120;  // seconds memory pressure must have been critical
    double cpuPercent = 150.0;       // CPU (percent of one core) from which a program is busy
    double cpuFor = 600;             // seconds a program must have been busy
    double cooldown = 3600;          // seconds before a key may fire again
  };

  struct Alert {
    std::string key;
    std::string title;
    std::string body;
    std::optional<std::string> program = std::nullopt;  // the program it is about
    bool operator==(const Alert&) const = default;
  };

  Limits limits;
  std::map<std::string, Date> lastFired;  // key → when it last fired

  SlowdownAlerts() = default;
  explicit SlowdownAlerts(Limits limits) : limits(limits) {}

  // `records` oldest first, the last one made from `latest`. Returns the alerts to raise now in
  // the order swap, memory, the busy programs in the order of the last record's top, thermal, and
  // records their firing time. No records: no alerts and nothing recorded.
  std::vector<Alert> evaluate(const std::vector<PulseRecord>& records, const MachinePulse& latest, Date now);
};

}  // namespace ostrel

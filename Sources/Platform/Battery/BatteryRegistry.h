#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

namespace ostrel {

// The registry entry of the battery service ("AppleSmartBattery"): its properties as a
// dictionary with text keys and number, boolean, text or dictionary values, for example
//
//   {"CurrentCapacity": 78, "MaxCapacity": 100, "Voltage": 12650, "IsCharging": false,
//    "BatteryData": {"DesignCapacity": 4563}}
class BatteryRegistry {
 public:
  virtual ~BatteryRegistry() = default;

  // The properties, or nothing when the machine has no battery service or they cannot be read.
  virtual std::optional<nlohmann::json> properties() = 0;

  // The registry of this process: an installed `DriverOverride<BatteryRegistry>`, else the host's
  // own battery under sysRoot()/class/power_supply when it has one, else the simulated machine's.
  static std::shared_ptr<BatteryRegistry> current();
};

}  // namespace ostrel

#pragma once

#include <filesystem>
#include <memory>

#include "Platform/Battery/BatteryRegistry.h"

namespace ostrel {

// The host's own battery, from the kernel's power-supply class (sysRoot()/class/power_supply),
// turned into the registry properties the battery reader expects:
//
//   capacity 78, voltage_now 12650000 (µV), current_now 1432000 (µA), status Discharging
//   -> {"CurrentCapacity": 78, "MaxCapacity": 100, "Voltage": 12650, "Amperage": -1432, ...}
class HostBattery final : public BatteryRegistry {
 public:
  explicit HostBattery(std::filesystem::path supply) : supply_(std::move(supply)) {}

  // The first power supply of type "Battery" that powers the system; empty when there is none.
  static std::shared_ptr<HostBattery> find();

  std::optional<nlohmann::json> properties() override;

 private:
  std::filesystem::path supply_;
};

}  // namespace ostrel

#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "OstrelKit/Model/BatteryInfo.h"

namespace ostrel {

// The internal battery, read from the battery service's registry properties.
namespace Battery {

// The current state; nothing when the machine has no battery or its properties cannot be read.
std::optional<BatteryInfo> read();

// The host's own battery, from the kernel's power-supply class under SystemPaths' system folder
// (<sys>/class/power_supply); nothing when the host has none, whatever battery the simulated
// machine or an installed registry has. For what depends on how this computer is powered.
std::optional<BatteryInfo> readHost();

// The record of a property dictionary as the registry gives it, for example
//
//   {"CurrentCapacity": 45, "MaxCapacity": 90, "Amperage": -1500, "Voltage": 12600,
//    "BatteryData": {"DesignCapacity": 5000}}
//
// A key is looked up at the top level first, then inside "BatteryData". Capacities give only
// ratios (percent, health); "Amperage" is mA, "Voltage" mV, "Temperature" hundredths of a degree.
// Never fails: a missing, non-numeric, non-finite or out-of-range value leaves its field absent
// (false for the two flags).
BatteryInfo parse(const nlohmann::json& properties);

}  // namespace Battery
}  // namespace ostrel

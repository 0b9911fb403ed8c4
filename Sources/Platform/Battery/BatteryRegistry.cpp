/*
 * Chooses the process's battery source anew on each call, keeping no result, and looks for a host
 * battery only without an override.
 */
#include "Platform/Battery/BatteryRegistry.h"

#include "Platform/Battery/HostBattery.h"
#include "Platform/DriverOverride.h"
#include "Platform/Machine/SimulatedMachine.h"

namespace ostrel {

std::shared_ptr<BatteryRegistry> BatteryRegistry::current() {
  if (auto installed = DriverOverride<BatteryRegistry>::installed()) return *installed;
  if (auto host = HostBattery::find()) return host;
  return SimulatedMachine::shared();
}

}  // namespace ostrel

/*
 * Lets an installed override take precedence over the shared simulated machine.
 */
#include "Platform/SMC/SMCDriver.h"

#include "Platform/DriverOverride.h"
#include "Platform/Machine/SimulatedMachine.h"

namespace ostrel {

std::shared_ptr<SMCDriver> SMCDriver::current() {
  // Only the override's presence is tested, so an installed null driver is returned as null.
  if (auto installed = DriverOverride<SMCDriver>::installed()) return *installed;
  return SimulatedMachine::shared();
}

std::string SMCDriver::unavailableReason() {
  if (DriverOverride<SMCDriver>::installed()) return {};
  return SimulatedMachine::lastError();
}

}  // namespace ostrel

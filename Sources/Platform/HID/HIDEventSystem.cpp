/*
 * Picks the event system anew on each call: an installed override wins, otherwise the shared
 * simulated machine serves.
 */
#include "Platform/HID/HIDEventSystem.h"

#include "Platform/DriverOverride.h"
#include "Platform/Machine/SimulatedMachine.h"

namespace ostrel {

std::shared_ptr<HIDEventSystem> HIDEventSystem::current() {
  if (auto installed = DriverOverride<HIDEventSystem>::installed()) return *installed;
  return SimulatedMachine::shared();
}

}  // namespace ostrel

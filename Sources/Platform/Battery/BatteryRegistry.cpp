#include "Platform/Battery/BatteryRegistry.h"

#include "Platform/DriverOverride.h"

namespace ostrel {

std::shared_ptr<BatteryRegistry> BatteryRegistry::current() {
  return DriverOverride<BatteryRegistry>::installed().value_or(nullptr);
}

}  // namespace ostrel

#include "Platform/SMC/SMCDriver.h"

#include "Platform/DriverOverride.h"

namespace ostrel {

std::shared_ptr<SMCDriver> SMCDriver::current() { return DriverOverride<SMCDriver>::installed().value_or(nullptr); }

}  // namespace ostrel

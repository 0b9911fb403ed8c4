#include "Platform/HID/HIDEventSystem.h"

#include "Platform/DriverOverride.h"

namespace ostrel {

std::shared_ptr<HIDEventSystem> HIDEventSystem::current() { return DriverOverride<HIDEventSystem>::installed().value_or(nullptr); }

}  // namespace ostrel

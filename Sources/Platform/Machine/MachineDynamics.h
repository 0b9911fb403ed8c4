#pragma once

#include "Platform/Machine/CPUTimes.h"
#include "Platform/Machine/DeviceImage.h"

#include <functional>
#include <optional>

namespace ostrel {

// How the simulated machine moves on with time. Temperatures follow the host's real CPU load and
// cool with airflow; fans under automatic control follow the hottest temperature, fans under
// manual control ("Md" 1 or a bit of "FS! ") their target, each moving at most the machine's fan
// rate (rpm per second).
namespace MachineDynamics {

// Brings the image up to `now` (seconds on the shared wall clock): samples the CPU load at most
// twice a second, then steps in slices of at most 0.25 s. A machine nobody asked for a long time
// has settled, so at most 120 s are caught up; less than 0.05 s changes nothing. A clock that went
// backwards restarts from now.
void advance(DeviceImage& image, double now, const std::function<std::optional<CPUTimes>()>& cpuTimes);

// One slice of `seconds`.
void step(DeviceImage& image, double seconds);

// The hottest temperature sensor, as automatic fan control sees it: SMC sensor keys named "T..."
// and every HID service. Nothing for a machine without one.
std::optional<double> hottest(const DeviceImage& image);

}  // namespace MachineDynamics
}  // namespace ostrel

#pragma once

namespace ostrel {

// The failsafe's thresholds. A tick whose watched temperature is at or above the ceiling is hot;
// triggerTicks hot ticks in a row suspend the policies. While suspended, a tick below resumeBelow
// is cool; resumeTicks cool ticks in a row resume them.
struct SafetyLimits {
  double ceiling = 0;      // °C
  double resumeBelow = 0;  // °C
  int resumeTicks = 0;
  int triggerTicks = 0;

  static const SafetyLimits intel;
  static const SafetyLimits appleSilicon;
  // A machine with the fan test key "Ftst" counts as Apple silicon.
  static SafetyLimits forHardware(bool appleSilicon) {
    return appleSilicon ? SafetyLimits::appleSilicon : SafetyLimits::intel;
  }

  bool operator==(const SafetyLimits&) const = default;
};

inline const SafetyLimits SafetyLimits::intel{95, 85, 30, 2};
inline const SafetyLimits SafetyLimits::appleSilicon{110, 100, 30, 2};

}  // namespace ostrel

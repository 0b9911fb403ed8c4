#pragma once

#include <chrono>

namespace ostrel {

// The failsafe's thresholds, all counted by the clock. The watched temperature at or above the
// ceiling is hot; hot for triggerTime in a row (at the first reading when triggerTime is zero)
// suspends the policies. While suspended, a temperature below resumeBelow is cool; cool for
// coolDown in a row resumes them. The policies are applied every tickPeriod.
struct SafetyLimits {
  double ceiling = 0;      // °C
  double resumeBelow = 0;  // °C
  std::chrono::seconds coolDown{0};
  std::chrono::seconds triggerTime{0};

  static constexpr std::chrono::seconds tickPeriod{2};

  static const SafetyLimits intel;
  static const SafetyLimits appleSilicon;
  // A machine with the fan test key "Ftst" counts as Apple silicon.
  static SafetyLimits forHardware(bool appleSilicon) {
    return appleSilicon ? SafetyLimits::appleSilicon : SafetyLimits::intel;
  }

  bool operator==(const SafetyLimits&) const = default;
};

inline const SafetyLimits SafetyLimits::intel{95, 85, std::chrono::seconds(60), std::chrono::seconds(2)};
inline const SafetyLimits SafetyLimits::appleSilicon{110, 100, std::chrono::seconds(60), std::chrono::seconds(2)};

}  // namespace ostrel

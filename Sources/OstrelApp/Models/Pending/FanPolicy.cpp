/*
 * Checks a fan curve before use, throwing at the first point that breaks a rule.
 */
#include "OstrelApp/Models/Pending/FanPolicy.h"

#include <cmath>

namespace ostrel::pending {

void FanCurve::validate() const {
  if (points.empty()) throw FanControlError("invalid curve point '' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& point = points[i];
    // Strictly rising: 50 followed by 50 fails at the second point.
    bool rising = i == 0 || point.temperature > points[i - 1].temperature;
    // NaN needs its own test because NaN < 0 is false; +inf passes as the fan's maximum.
    if (!std::isfinite(point.temperature) || !rising || std::isnan(point.rpm) || point.rpm < 0) {
      throw FanControlError("invalid curve point '" + std::to_string(point.temperature) +
                            "' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)");
    }
  }
}

}  // namespace ostrel::pending

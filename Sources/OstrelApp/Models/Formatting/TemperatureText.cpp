/*
 * Turns a Celsius reading into display text, rounding only after conversion: 36.6 gives 98°F, not
 * 99°F.
 */
#include "OstrelApp/Models/Formatting/TemperatureText.h"

#include <fmt/printf.h>

namespace ostrel {

std::string tempText(std::optional<double> celsius, bool fahrenheit) {
  if (!celsius) return "—";
  if (fahrenheit) return fmt::sprintf("%.0f°F", *celsius * 9 / 5 + 32);
  return fmt::sprintf("%.0f°C", *celsius);
}

}  // namespace ostrel

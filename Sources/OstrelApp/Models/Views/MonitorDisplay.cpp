#include "OstrelApp/Models/Views/MonitorDisplay.h"

#include "OstrelL10n/L10n.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace ostrel {

Rgba temperatureColor(double celsius) {
  if (celsius >= 85) return Palette::red;
  if (celsius >= 65) return Palette::orange;
  return Palette::green;
}

Rgba temperatureColor(std::optional<double> celsius) {
  return celsius ? temperatureColor(*celsius) : Palette::secondary;
}

std::string groupName(SensorGroup group) {
  // The raw values are the English names; CPU and GPU read the same in every language.
  std::string_view name = rawValue(group);
  if (group == SensorGroup::cpu || group == SensorGroup::gpu) return std::string(name);
  return tr(name);
}

double barFraction(double value) {
  if (!std::isfinite(value) || value < 0) return 0;
  return std::min(value, 1.0);
}

std::string wholeNumber(double value) {
  // Beyond ±2^62 the conversion would overflow; such a reading is shown as missing.
  if (!std::isfinite(value) || std::fabs(value) > 4.6e18) return "—";
  return fmt::format("{}", static_cast<std::int64_t>(std::trunc(value)));
}

}  // namespace ostrel

#include "OstrelApp/Models/Views/MonitorDisplay.h"

#include "OstrelL10n/L10n.h"

#include <algorithm>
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

namespace {

// The names of fans and sensors, whole or before the number or letter that tells several apart,
// that the catalogue words in other languages. "CPU" and "GPU" read the same everywhere.
constexpr std::string_view kMachineWords[] = {
    "Left",
    "Right",
    "Left Side",
    "Right Side",
    "Fan",
    "CPU Proximity",
    "CPU Die",
    "CPU Die (virtual)",
    "CPU Die (filtered)",
    "CPU Heatsink",
    "CPU Max",
    "CPU Integrated GPU",
    "CPU System Agent",
    "CPU Package",
    "CPU Core",
    "CPU P-Core",
    "CPU E-Core",
    "GPU Proximity",
    "GPU Die",
    "GPU Heatsink",
    "GPU Die (digital)",
    "GPU Die (estimated)",
    "GPU Die (filtered)",
    "GPU VRAM (filtered)",
    "GPU VRAM Proximity",
    "GPU Core",
    "GPU Rail",
    "Memory",
    "Memory Proximity",
    "Memory Slot",
    "Mainboard Proximity",
    "Platform Controller Hub",
    "Wi-Fi Module",
    "Heatpipe",
    "Thunderbolt",
    "Thunderbolt Left",
    "Thunderbolt Right",
    "Airflow Left",
    "Airflow Right",
    "Storage",
    "SSD (filtered)",
    "SSD (max)",
    "SSD Proximity",
    "Northbridge Die",
    "Northbridge Proximity",
    "Battery",
    "Battery Cell",
    "Battery Rail",
    "Ambient",
    "Palm Rest",
    "Bottom Skin",
    "System Total",
    "DC In",
    "CPU Package Total",
    "CPU Graphics",
    "CPU Rail",
    "Power Zone",
    "Main Rail",
};

std::string machineName(std::string_view name) {
  const auto worded = [](std::string_view words) {
    return std::find(std::begin(kMachineWords), std::end(kMachineWords), words) != std::end(kMachineWords);
  };
  if (worded(name)) return tr(name);
  const auto space = name.rfind(' ');
  if (space != std::string_view::npos && worded(name.substr(0, space)))
    return tr(name.substr(0, space)) + std::string(name.substr(space));
  return std::string(name);
}

}  // namespace

std::string fanName(std::string_view name) {
  return machineName(name);
}

std::string sensorName(std::string_view name) {
  return machineName(name);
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

// The host's battery files under /sys/class/power_supply, any values a driver could write, through
// the registry properties into the battery record the sampler keeps.
//
// The input is the values of the battery's attribute files (`attributes` below, in that order),
// cut at line feeds; files past the input's last value are absent.

#include "FuzzInput.h"
#include "OstrelKit/Sensors/Battery.h"
#include "Platform/Battery/HostBattery.h"
#include "Platform/SystemPaths.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::array attributes{"status",      "capacity",
                                "charge_full", "charge_full_design",
                                "energy_full", "energy_full_design",
                                "voltage_now", "current_now",
                                "power_now",   "temp",
                                "cycle_count"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  static const SystemPaths::Scope scope({.sys = fuzz::scratch().path()});
  static const auto battery = fuzz::scratch().path() / "class/power_supply/BAT0";
  std::filesystem::create_directories(battery);
  std::ofstream(battery / "type", std::ios::trunc) << "Battery\n";

  auto values = fuzz::fields(fuzz::text(data, size), '\n', attributes.size());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (i < values.size())
      std::ofstream(battery / attributes[i], std::ios::binary | std::ios::trunc) << values[i] << '\n';
    else
      std::filesystem::remove(battery / attributes[i]);
  }
  if (auto found = HostBattery::find()) {
    if (auto properties = found->properties()) Battery::parse(*properties);
  }
  return 0;
}

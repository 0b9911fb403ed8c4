#include "Platform/Battery/HostBattery.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "Platform/SystemPaths.h"

namespace ostrel {
namespace {

std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name) {
  std::ifstream file(supply / name);
  std::string value;
  if (!file || !std::getline(file, value)) return std::nullopt;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

std::optional<std::int64_t> number(const std::filesystem::path& supply, const char* name) {
  auto text = attribute(supply, name);
  if (!text || text->empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    std::int64_t value = std::stoll(*text, &used);
    if (used != text->size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// µA from µW and µV (voltage > 0); empty for a power too large to scale (beyond 9 MW).
std::optional<std::int64_t> currentOf(std::int64_t microwatts, std::int64_t microvolts) {
  std::int64_t scaled = 0;
  if (__builtin_mul_overflow(microwatts, 1000000, &scaled)) return std::nullopt;
  return scaled / microvolts;
}

std::filesystem::path supplies() {
  return SystemPaths::sysRoot() / "class" / "power_supply";
}

bool mainsOnline() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(supplies(), error)) {
    auto type = attribute(entry.path(), "type");
    if (type && (*type == "Mains" || *type == "USB") && number(entry.path(), "online").value_or(0) == 1)
      return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<HostBattery> HostBattery::find() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(supplies(), error)) {
    if (attribute(entry.path(), "type") != "Battery") continue;
    // Peripherals (a mouse, a headset) report scope "Device"; only the system's battery counts.
    if (attribute(entry.path(), "scope") == "Device") continue;
    if (number(entry.path(), "present").value_or(1) == 0) continue;
    return std::make_shared<HostBattery>(entry.path());
  }
  return nullptr;
}

std::optional<nlohmann::json> HostBattery::properties() {
  auto status = attribute(supply_, "status");
  if (!status) return std::nullopt;
  nlohmann::json properties = nlohmann::json::object();
  if (auto capacity = number(supply_, "capacity")) {
    properties["CurrentCapacity"] = *capacity;
    properties["MaxCapacity"] = 100;
  }
  // Charge (µAh) or energy (µWh) figures; only their ratio matters.
  auto full = number(supply_, "charge_full");
  auto design = number(supply_, "charge_full_design");
  if (!full || !design) {
    full = number(supply_, "energy_full");
    design = number(supply_, "energy_full_design");
  }
  if (full) properties["NominalChargeCapacity"] = *full / 1000;
  if (design) properties["DesignCapacity"] = *design / 1000;

  auto voltage = number(supply_, "voltage_now");
  if (voltage) properties["Voltage"] = *voltage / 1000;
  std::optional<std::int64_t> current = number(supply_, "current_now");
  if (!current && voltage && *voltage > 0) {
    if (auto power = number(supply_, "power_now")) current = currentOf(*power, *voltage);
  }
  if (current) {
    // The kernel reports the size of the current; some drivers sign it, some do not. Divided
    // first, so that even the most negative figure has a size.
    std::int64_t milliamps = *current / 1000;
    if (milliamps < 0) milliamps = -milliamps;
    properties["Amperage"] = *status == "Discharging" ? -milliamps : milliamps;
  }
  if (auto temperature = number(supply_, "temp")) {
    std::int64_t hundredths = 0;  // tenths of a degree in the file
    if (!__builtin_mul_overflow(*temperature, 10, &hundredths)) properties["Temperature"] = hundredths;
  }
  if (auto cycles = number(supply_, "cycle_count")) properties["CycleCount"] = *cycles;
  properties["IsCharging"] = *status == "Charging";
  properties["ExternalConnected"] =
      *status == "Charging" || *status == "Full" || *status == "Not charging" || mainsOnline();
  return properties;
}

}  // namespace ostrel

#pragma once

// Stand-in for the sensor library's sample records until that library joins the build: the
// fields and aggregates the application reads, with the same names and meanings. Replacing this
// header by the library's is the whole switch.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace pending {

enum class SensorGroup { cpu, gpu, memory, storage, battery, ambient, board, other };

struct Reading {
  std::string key;
  std::string name;
  SensorGroup group = SensorGroup::other;
  double value = 0;
  bool known = false;
};

struct FanReading {
  int id = 0;
  std::string name;
  double rpm = 0;
  double min = 0;
  double max = 0;
  std::optional<double> target;
  bool manual = false;
};

struct BatteryInfo {
  std::optional<double> percent;
  std::optional<double> temperature;
  bool charging = false;
  bool externalPower = false;
};

struct Snapshot {
  std::chrono::system_clock::time_point timestamp;
  std::vector<Reading> temperatures;
  std::vector<FanReading> fans;
  std::vector<Reading> power;
  std::vector<Reading> voltages;
  std::vector<Reading> currents;
  std::optional<BatteryInfo> battery;

  // Largest finite value among the known temperatures of the group; nothing when none.
  std::optional<double> maxTemperature(SensorGroup group) const;
  std::optional<double> cpu() const { return maxTemperature(SensorGroup::cpu); }
  std::optional<double> gpu() const { return maxTemperature(SensorGroup::gpu); }
  // Largest finite value among all known temperatures.
  std::optional<double> maximumKnownTemperature() const;
  // The "PDTR" power reading.
  std::optional<double> systemPower() const;
};

// What one sample reads (bits as the sampler defines them) and how widely.
enum SamplerParts : unsigned { temperatures = 1, fans = 2, power = 4, electrical = 8, battery = 16, everything = 31 };
enum class SamplerScope { essential, known, all };

}  // namespace pending

using pending::BatteryInfo;
using pending::FanReading;
using pending::Reading;
using pending::SamplerScope;
using pending::SensorGroup;
using pending::Snapshot;
using pending::SamplerParts;

}  // namespace ostrel

#pragma once

#include "AgentCore/Time/Date.h"
#include "Platform/Machine/HostFigures.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace ostrel {

// Where the pulse and the memory breakdown take the machine-wide figures from. Every member
// defaults to the live machine (HostFigures); tests replace the ones they fix. Each source says
// "nothing" when it cannot be read, and the readers then use their neutral values.
struct MachineFigures {
  // getloadavg: 1, 5 and 15 minutes.
  std::function<std::optional<std::array<double, 3>>()> loadAverages = HostFigures::loadAverages;
  // The kernel's memory pressure value: 1 normal, 2 warning, 4 critical.
  std::function<std::optional<std::int32_t>()> memoryPressure = HostFigures::memoryPressureLevel;
  std::function<std::optional<HostFigures::SwapUsage>()> swapUsage = HostFigures::swapUsage;
  // The platform's thermal state, 0 nominal to 3 critical.
  std::function<int()> thermalState = HostFigures::thermalState;
  std::function<std::optional<HostFigures::VolumeCapacity>(const std::filesystem::path&)> volumeCapacity =
      HostFigures::volumeCapacity;
  std::function<int()> activeProcessorCount = HostFigures::activeProcessorCount;
  std::function<std::optional<HostFigures::VMStatistics>()> vmStatistics = HostFigures::vmStatistics;
  std::function<std::uint64_t()> physicalMemory = HostFigures::physicalMemory;
  std::function<Date()> now = currentDate;
};

}  // namespace ostrel

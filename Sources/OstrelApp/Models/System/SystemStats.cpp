#include "OstrelApp/Models/System/SystemStats.h"

#include "CleanKit/Pulse/MachineFigures.h"
#include "CleanKit/Pulse/MemoryBreakdown.h"
#include "Platform/Machine/HostFigures.h"
#include "Platform/SystemPaths.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ostrel::SystemStats {

std::optional<Memory> memory() {
  // The used share as the memory page's breakdown counts it, read without what that share does not
  // depend on (swap, the disk, the pressure, vmstat's counters): the sidebar shows it every second.
  MachineFigures figures;
  figures.vmStatistics = HostFigures::vmSizes;
  figures.swapUsage = [] { return std::optional<HostFigures::SwapUsage>(); };
  figures.volumeCapacity = [](const std::filesystem::path&) {
    return std::optional<HostFigures::VolumeCapacity>();
  };
  figures.memoryPressure = [] { return std::optional<std::int32_t>(); };
  const auto breakdown = MemoryBreakdown::read(figures);
  if (!breakdown) return std::nullopt;
  return Memory{breakdown->used(), breakdown->total};
}

std::optional<Disk> disk() {
  struct statvfs info {};
  if (statvfs(SystemPaths::system("/").c_str(), &info) != 0) return std::nullopt;
  auto bytes = [&](unsigned long long blocks) {
    return static_cast<std::int64_t>(std::min<unsigned long long>(blocks * info.f_frsize, INT64_MAX));
  };
  return Disk{bytes(info.f_bavail), bytes(info.f_blocks)};
}

}  // namespace ostrel::SystemStats

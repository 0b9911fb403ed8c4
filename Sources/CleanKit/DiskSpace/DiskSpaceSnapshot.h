#pragma once

#include "CleanKit/Model/IsoDate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// One reading of the size, use and free space of the volume that holds a path, as `df` shows
// them (blocks the file system keeps back for the administrator count as neither used nor
// available, so used + available can be less than the size).
struct DiskSpaceSnapshot {
  std::string volumeID;             // the two words of statfs's f_fsid, "<first>:<second>"
  std::int64_t capacityBytes = 0;   // f_blocks x f_frsize: df's "Size"
  std::int64_t availableBytes = 0;  // f_bavail x f_frsize: df's "Avail" (what an unprivileged user may use)
  Date measuredAt;
  // The monotonic clock since boot at the reading; it starts again at every boot.
  std::optional<std::uint64_t> uptimeNanoseconds;
  // (f_blocks - f_bfree) x f_frsize: df's "Used". A stored reading without it had
  // capacityBytes - availableBytes.
  std::int64_t usedBytes = 0;

  bool operator==(const DiskSpaceSnapshot&) const = default;

  // Nothing when statfs fails or the figures do not fit or are implausible (no capacity, more
  // available or used than capacity).
  static std::optional<DiskSpaceSnapshot> measure(const std::string& path);
};

void to_json(nlohmann::json& json, const DiskSpaceSnapshot& snapshot);
void from_json(const nlohmann::json& json, DiskSpaceSnapshot& snapshot);

}  // namespace ostrel

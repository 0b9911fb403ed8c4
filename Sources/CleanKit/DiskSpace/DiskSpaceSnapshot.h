#pragma once

#include "CleanKit/Model/IsoDate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// One reading of the free and total space of the volume that holds a path.
struct DiskSpaceSnapshot {
  std::string volumeID;             // the two words of statfs's f_fsid, "<first>:<second>"
  std::int64_t capacityBytes = 0;   // f_blocks x f_bsize
  std::int64_t availableBytes = 0;  // f_bavail x f_bsize (what an unprivileged user may use)
  Date measuredAt;
  // The monotonic clock since boot at the reading; it starts again at every boot.
  std::optional<std::uint64_t> uptimeNanoseconds;

  bool operator==(const DiskSpaceSnapshot&) const = default;

  // Nothing when statfs fails or the figures do not fit or are implausible (no capacity, more
  // available than capacity).
  static std::optional<DiskSpaceSnapshot> measure(const std::string& path);
};

void to_json(nlohmann::json& json, const DiskSpaceSnapshot& snapshot);
void from_json(const nlohmann::json& json, DiskSpaceSnapshot& snapshot);

}  // namespace ostrel

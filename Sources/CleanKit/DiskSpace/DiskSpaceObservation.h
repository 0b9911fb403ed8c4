#pragma once

#include "CleanKit/DiskSpace/DiskSpaceSnapshot.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// Free space before and after a removal, and the change when the two readings may be compared:
// both present, the same volume, the same boot (by uptime when both carry one, else by date, not
// running backwards) and no negative figure.
struct DiskSpaceObservation {
  DiskSpaceObservation() = default;
  DiskSpaceObservation(std::optional<DiskSpaceSnapshot> before, std::optional<DiskSpaceSnapshot> after);

  std::optional<DiskSpaceSnapshot> before;
  std::optional<DiskSpaceSnapshot> after;
  std::optional<std::int64_t> availableChangeBytes;  // positive when free space grew

  bool operator==(const DiskSpaceObservation&) const = default;

  // Two lines in the current language: the free figures with the change, and that the reading
  // includes other disk activity; or that free space could not be verified.
  std::string summary() const;
};

// Keys are left out when absent; a decoded observation keeps its stored change as it is.
void to_json(nlohmann::json& json, const DiskSpaceObservation& observation);
void from_json(const nlohmann::json& json, DiskSpaceObservation& observation);

}  // namespace ostrel

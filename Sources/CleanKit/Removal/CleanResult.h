#pragma once

#include "CleanKit/DiskSpace/DiskSpaceObservation.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What one removal did.
struct CleanResult {
  CleanResult() = default;
  CleanResult(std::string id, bool trashed) : id(std::move(id)), trashed(trashed) {}

  std::string id;  // the item's id (or the id the caller chose)
  // Each path moved to the Trash or deleted, in order, then "ran: <words>" for each command that
  // succeeded.
  std::vector<std::string> removed;
  // Key (a path, a command's words joined by spaces, or the item id for a refusal of the whole
  // item) -> why it was not done.
  std::map<std::string, std::string> failed;
  std::int64_t bytes = 0;  // given back, as measured just before each removal
  std::optional<DiskSpaceObservation> spaceObservation;
  // The item's paths were to go to the Trash (fixed before any path is handled).
  bool trashed = false;
  // Paths of `removed` that were deleted outright although `trashed` is true: they already lay in
  // a Trash, and moving them there again would keep them forever.
  std::vector<std::string> deleted;
  // The network or FUSE shares (mount points) the removal asked nothing of, each once: what led
  // onto them (a path, the Trash, the removal log) was left alone, since they may never answer.
  std::vector<std::string> leftOut;
};

// "spaceObservation", "deleted" and "leftOut" are written only when present (not empty) and may be missing;
// every other key is required.
void to_json(nlohmann::json& json, const CleanResult& result);
void from_json(const nlohmann::json& json, CleanResult& result);

}  // namespace ostrel

#pragma once

#include "CleanKit/Uninstaller/AppLeftover.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The files and folders left by the application of one bundle identifier that is no longer
// installed; its identity is the identifier.
struct OrphanData {
  std::string bundleID;
  std::vector<AppLeftover> items;

  const std::string& id() const { return bundleID; }
  // The items' bytes added up (0 for none), held at the 64-bit limit. Never encoded.
  std::int64_t bytes() const;
  // The latest `lastUsed` among the items that have one; none when none has. Never encoded.
  std::optional<Date> lastUsed() const;

  bool operator==(const OrphanData&) const = default;
};

// Keys "bundleID" and "items", both required; decoding throws CleanKitError otherwise.
void to_json(nlohmann::json& json, const OrphanData& orphan);
void from_json(const nlohmann::json& json, OrphanData& orphan);

}  // namespace ostrel

#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What uninstalling one application would move to the Trash, as the user reviews it. The plan is
// handed back to AppUninstaller::uninstall unchanged, which trusts none of it beyond the paths it
// names and checks everything again.
struct UninstallPlan {
  InstalledApp app;
  // The bundle path first, then the chosen leftovers' paths in the order of `app.leftovers`. When
  // what was written into the app's folder after the install stays, the folder's installed parts
  // come first in its place.
  std::vector<std::string> paths;
  std::int64_t bytes = 0;  // what those paths hold
  // Why the plan must not be carried out (translated); none when it may be.
  std::optional<std::string> blocked;
  // Identifiers of the installer package receipts that belong to the application (listed for
  // the user; uninstalling never touches them).
  std::vector<std::string> receipts;
  // The leftovers the plan leaves in place: personal data, and what is only named; none (not an
  // empty list) when there are none.
  std::optional<std::vector<AppLeftover>> kept;
};

// Keys "app", "paths", "bytes", "blocked", "receipts", "kept"; "blocked" and "kept" are left out
// when absent and may be missing or null; every other key is required (decoding throws
// CleanKitError).
void to_json(nlohmann::json& json, const UninstallPlan& plan);
void from_json(const nlohmann::json& json, UninstallPlan& plan);

}  // namespace ostrel

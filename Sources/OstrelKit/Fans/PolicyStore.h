#pragma once

#include "OstrelKit/Fans/FanPolicy.h"

#include <filesystem>
#include <functional>
#include <string>

namespace ostrel {

// The helper daemon's fan policies across restarts, as one JSON policy map:
//
//   {"0":{"fixed":{"rpm":"inf"}},"1":{"curve":{"_0":{"points":[...],"sensor":"cpu"}}}}
//
// Saving is strict (an invalid policy is refused and the file stays as it was); loading is
// forgiving (a missing or damaged file, or a bad entry, never stops the daemon).
namespace PolicyStore {

// "/Library/Application Support/dev.ostrel/fan-policies.json" below the system root.
std::filesystem::path path();

// Checks every policy first (FanControlError::helper("invalid fan speed") or the curve's badCurve),
// creates the folder (0755) when missing, writes the file atomically with permissions 0644.
// Throws std::system_error when the folder or the file cannot be written; the old file then
// stays as it was.
void save(const FanPolicyMap& policies, const std::filesystem::path& path);

// The saved policies. A missing, unreadable or undecodable file gives an empty map (one value that
// is not a policy spoils the whole file); entries whose key is not a fan index in plain decimal
// ("7", not "07", "+7" or "-1") or whose policy does not validate are dropped. Only a regular file
// at that very name is read: a symbolic link there is not followed, nor is a FIFO or device
// opened to wait on, and `report` hears "<path>: a symbolic link; not read" (or "not a regular
// file", "cannot be opened: ...").
//
// Whatever is dropped is not lost: the file as it was is copied to "<path>.damaged" (replacing an
// earlier copy), and `report` (when given) hears one line saying what was dropped and where the
// copy is, for instance:
//   <path>: not JSON (...); kept as <path>.damaged
//   <path>: dropped "07", "x" (no fan number or no valid policy); kept as <path>.damaged
FanPolicyMap load(const std::filesystem::path& path,
                  const std::function<void(const std::string&)>& report = nullptr);

}  // namespace PolicyStore
}  // namespace ostrel

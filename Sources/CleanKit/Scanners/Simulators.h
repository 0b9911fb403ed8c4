#pragma once

#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Scanners/ScanContext.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Simulator runtimes and devices, as the simulator control tool ("xcrun simctl") lists them in
// JSON. Stale ones become items whose removal is the tool's own delete or erase command; nothing
// is walked on disk. At removal time the tool's state is read again and a command that is no
// longer safe is refused.
namespace Simulators {

// One entry of "xcrun simctl runtime list -j" (an object of such objects):
//   {"identifier": "A1B2...", "version": "17.5", "runtimeIdentifier":
//    "com.apple.CoreSimulator.SimRuntime.iOS-17-5", "sizeBytes": 7340032000,
//    "lastUsedAt": "2026-01-05T10:00:00Z", "deletable": true}
struct Runtime {
  std::string identifier;
  std::optional<std::string> version;
  std::optional<std::string> runtimeIdentifier;
  std::optional<std::string> platformIdentifier;
  std::optional<std::int64_t> sizeBytes;
  std::optional<std::string> lastUsedAt;
  std::optional<bool> deletable;
};

// One device of "xcrun simctl list devices -j" ({"devices": {runtime identifier: [device...]}}):
//   {"udid": "5C3F...", "name": "iPhone 15", "state": "Shutdown", "isAvailable": true,
//    "dataPath": "/Users/me/Library/Developer/CoreSimulator/Devices/5C3F.../data",
//    "dataPathSize": 812000000, "lastBootedAt": "2026-01-05T10:00:00Z"}
struct Device {
  std::string udid;
  std::string name;
  std::optional<std::string> state;
  std::optional<bool> isAvailable;
  std::optional<std::string> dataPath;
  std::optional<std::int64_t> dataPathSize;
  std::optional<std::string> lastBootedAt;
};

using DeviceMap = std::map<std::string, std::vector<Device>>;

// Decoding throws nlohmann's exceptions for a missing required key or a value of the wrong type;
// unknown keys are ignored.
void from_json(const nlohmann::json& json, Runtime& runtime);
void from_json(const nlohmann::json& json, Device& device);

// The runtime list's values in order; none when the text is not such a document.
std::optional<std::vector<Runtime>> decodeRuntimes(const std::string& text);
// The "devices" map; none when the text is not such a document, is empty or has no "devices".
std::optional<DeviceMap> decodeDevices(const std::string& text);

// A date of the tool's JSON (internet date-time, fractional seconds allowed); none when
// unreadable.
std::optional<Date> date(const std::optional<std::string>& text);

// The "simulators" job: nothing without Xcode or the command-line tools (below the system root);
// both listings run with a 30 s time-out and the scan's token, and either failing gives nothing.
std::vector<CleanItem> scan(const ScanContext& ctx);

// The items for decoded lists: stale runtimes, then one item for devices whose runtime is gone,
// then stale devices of 500 MB or more.
std::vector<CleanItem> items(const std::vector<Runtime>& runtimes, const DeviceMap& devices,
                             const ScanContext& ctx);

// The platform word of a runtime identifier ("...SimRuntime.iOS-17-5" gives "iOS"; none gives
// "Simulator"), then a blank and the version when there is one.
std::string runtimeName(const std::optional<std::string>& identifier,
                        const std::optional<std::string>& version);

// Why the first of these commands must not run against the given state, or none. Commands that
// do not start with "xcrun" "simctl" are not judged.
std::optional<std::string> removalRefusal(const std::vector<std::vector<std::string>>& commands,
                                          const std::vector<Runtime>& runtimes, const DeviceMap& devices,
                                          bool requireUnavailable);
// The same against the tool's state read now (10 s time-outs, no token); any failure to read it
// refuses. Runs nothing when no command is a simulator command.
std::optional<std::string> currentRemovalRefusal(const std::vector<std::vector<std::string>>& commands,
                                                 bool requireUnavailable);

// Whether `words` is one of the commands items here carry: "xcrun simctl runtime delete <id>",
// "xcrun simctl delete <udid>" or "xcrun simctl erase <udid>" with a plain identifier.
bool isCommand(const std::vector<std::string>& words);

}  // namespace Simulators
}  // namespace ostrel

/*
 * Finds simulator runtimes and devices that can go, by asking simctl for its JSON lists, and
 * checks again just before removal that they still can. A scan decodes both lists and builds items
 * that carry exact simctl commands. Before those commands run, currentRemovalRefusal fetches fresh
 * lists and removalRefusal compares each simctl command with them; isCommand judges only a
 * command's shape. The two halves lean opposite ways: a scan that learns nothing offers nothing,
 * while a check that learns nothing refuses.
 */
#include "CleanKit/Scanners/Simulators.h"

#include "AgentCore/Text/JsonNumber.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Shell/Shell.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ostrel::Simulators {
namespace {

// Reads one field that may be absent. A missing key or null leaves the field empty, but a value of
// the wrong type throws, which makes the decoders below reject the whole list instead of working
// from a half-understood one.
template <class T>
void optionalField(const nlohmann::json& json, const char* key, std::optional<T>& field) {
  const auto found = json.find(key);
  field.reset();
  if (found == json.end() || found->is_null()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) throw CleanKitError(std::string(key) + " is not a text");
    field = found->get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) throw CleanKitError(std::string(key) + " is not a flag");
    field = found->get<bool>();
  } else {
    // Only a number that T holds exactly is taken; otherwise the result is empty and the next line
    // throws.
    field = JsonNumber::exact<T>(*found);
    if (!field) throw CleanKitError(std::string(key) + " is not a whole number");
  }
}

std::string requiredText(const nlohmann::json& json, const char* key) {
  const auto& value = json.at(key);
  if (!value.is_string()) throw CleanKitError(std::string(key) + " is not a text");
  return value.get<std::string>();
}

// Rounds down to full days: 36 hours are 129,600 s, which is 1.5 days and gives 1.
long long wholeDays(Date since, Date now) {
  return static_cast<long long>(std::floor((secondsSince1970(now) - secondsSince1970(since)) / 86'400.0));
}

bool isSimctl(const std::vector<std::string>& command) {
  return command.size() >= 2 && command[0] == "xcrun" && command[1] == "simctl";
}

// An identifier as the tool writes them (UUIDs, reverse-domain names): never empty, never an
// option, nothing a shell or the tool would read as more than one word.
bool plainIdentifier(const std::string& text) {
  if (text.empty() || text.front() == '-' || text.front() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
  });
}

// On a Mac without developer tools, running xcrun can bring up the system's prompt to install
// them, so scan looks for their folders first.
bool developerToolsInstalled() {
  return FS::exists(SystemPaths::system("/Applications/Xcode.app").string()) ||
         FS::exists(SystemPaths::system("/Library/Developer/CommandLineTools").string());
}

}  // namespace

void from_json(const nlohmann::json& json, Runtime& runtime) {
  if (!json.is_object()) throw CleanKitError("a runtime is not an object");
  runtime.identifier = requiredText(json, "identifier");
  optionalField(json, "version", runtime.version);
  optionalField(json, "runtimeIdentifier", runtime.runtimeIdentifier);
  optionalField(json, "platformIdentifier", runtime.platformIdentifier);
  optionalField(json, "sizeBytes", runtime.sizeBytes);
  optionalField(json, "lastUsedAt", runtime.lastUsedAt);
  optionalField(json, "deletable", runtime.deletable);
}

void from_json(const nlohmann::json& json, Device& device) {
  if (!json.is_object()) throw CleanKitError("a device is not an object");
  device.udid = requiredText(json, "udid");
  device.name = requiredText(json, "name");
  optionalField(json, "state", device.state);
  optionalField(json, "isAvailable", device.isAvailable);
  optionalField(json, "dataPath", device.dataPath);
  optionalField(json, "dataPathSize", device.dataPathSize);
  optionalField(json, "lastBootedAt", device.lastBootedAt);
}

// An empty object is a valid answer meaning no runtimes; none is returned only when the text is no
// object or an entry does not decode.
std::optional<std::vector<Runtime>> decodeRuntimes(const std::string& text) {
  const nlohmann::json document = JsonText::parse(text);
  if (!document.is_object()) return std::nullopt;
  try {
    std::vector<Runtime> runtimes;
    // The object's keys are ignored, since each entry carries its own identifier.
    for (const auto& [key, value] : document.items()) runtimes.push_back(value.get<Runtime>());
    return runtimes;
  } catch (const std::exception&) {
    return std::nullopt;  // the whole list is unusable
  }
}

// The "devices" object maps a runtime identifier to its devices. It may be empty, but it must be
// there; one malformed device rejects the whole map, so no caller sees a partial list.
std::optional<DeviceMap> decodeDevices(const std::string& text) {
  const nlohmann::json document = JsonText::parse(text);
  if (!document.is_object() || document.empty()) return std::nullopt;
  const auto devices = document.find("devices");
  if (devices == document.end() || !devices->is_object()) return std::nullopt;
  try {
    DeviceMap map;
    for (const auto& [runtime, list] : devices->items()) {
      if (!list.is_array()) return std::nullopt;
      map[runtime] = list.get<std::vector<Device>>();
    }
    return map;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Date> date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return IsoDate::parse(*text);
}

std::vector<CleanItem> scan(const ScanContext& ctx) {
  if (!developerToolsInstalled()) return {};
  const auto token = ScanCancellation::current();
  const auto [runtimeStatus, runtimeText] =
      Shell::exec({"xcrun", "simctl", "runtime", "list", "-j"}, 30, token);
  // A failed listing ends the scan with no items, because runtimes cannot be judged without their
  // devices.
  if (runtimeStatus != 0) return {};
  const auto [deviceStatus, deviceText] =
      Shell::exec({"xcrun", "simctl", "list", "devices", "-j"}, 30, token);
  if (deviceStatus != 0) return {};
  // Text that does not decode counts as an empty list here, whereas currentRemovalRefusal turns
  // the same case into a refusal.
  return items(decodeRuntimes(runtimeText).value_or(std::vector<Runtime>{}),
               decodeDevices(deviceText).value_or(DeviceMap{}), ctx);
}

std::vector<CleanItem> items(const std::vector<Runtime>& runtimes, const DeviceMap& devices,
                             const ScanContext& ctx) {
  // Anything used at or after this moment is kept. With olderThanDays at 30 it lies 2,592,000 s
  // before the scan's start.
  const Date cutoff = ctx.now - std::chrono::duration<double>(ctx.options.olderThanDays * 86'400.0);
  // Stands in for a missing date, so something never used compares as older than the cutoff.
  const Date distantPast = dateFromSeconds(-6.3e10);
  std::vector<CleanItem> result;

  for (const Runtime& runtime : runtimes) {
    // Only an explicit false skips the runtime; when simctl leaves the flag out, the runtime is
    // still considered.
    if (runtime.deletable == false) continue;
    const std::optional<Date> lastUsed = date(runtime.lastUsedAt);
    if (lastUsed.value_or(distantPast) >= cutoff) continue;
    // A missing size counts as 0 and is skipped, so sizeBytes surely holds a value when it is
    // dereferenced below.
    if (runtime.sizeBytes.value_or(0) < 1) continue;
    const std::string name = runtimeName(runtime.runtimeIdentifier, runtime.version);
    // The device map is keyed by runtimeIdentifier, not by the identifier that the delete command
    // takes.
    const auto found = devices.find(runtime.runtimeIdentifier.value_or(""));
    const std::vector<Device> none;
    const std::vector<Device>& own = found != devices.end() ? found->second : none;
    const bool booted =
        std::any_of(own.begin(), own.end(), [](const Device& d) { return d.state == "Booted"; });

    CleanItem item;
    item.id = "simulator-runtime/" + runtime.identifier;
    item.category = CleanCategory::xcode;
    item.title = tr("Simulator runtime · %1$@", name);
    item.detail =
        lastUsed ? trCount(wholeDays(*lastUsed, ctx.now), "last used %1$@ day ago", "last used %1$@ days ago")
                 : tr("never used");
    item.safety = Safety::review;
    item.bytes = *runtime.sizeBytes;
    item.files = 1;
    item.lastUsed = lastUsed;
    if (!own.empty())
      item.note = trCount(static_cast<long long>(own.size()), "its %1$@ simulator device is removed with it",
                          "its %1$@ simulator devices are removed with it");
    // The item is still listed with its size, but carries the reason it cannot be removed now.
    if (booted) item.blocked = tr("a simulator using it is running");
    item.hint = "xcrun simctl runtime delete " + runtime.identifier;
    std::vector<std::vector<std::string>> commands = {
        {"xcrun", "simctl", "runtime", "delete", runtime.identifier}};
    // Each device is named by its own udid, so removalRefusal can check every one; a runtime with
    // two devices gives three commands.
    for (const Device& device : own) commands.push_back({"xcrun", "simctl", "delete", device.udid});
    item.commands = std::move(commands);
    result.push_back(std::move(item));
  }

  // These pointers refer into the caller's map, which is not changed while they are in use.
  std::vector<const Device*> unavailable;
  std::int64_t unavailableBytes = 0;
  for (const auto& [runtime, list] : devices) {
    for (const Device& device : list) {
      // Only an explicit false counts as unavailable; a device without the flag goes to the loop
      // for large devices below.
      if (device.isAvailable != false) continue;
      unavailable.push_back(&device);
      // A missing or negative size adds nothing, so it cannot lower the total.
      unavailableBytes += std::max<std::int64_t>(device.dataPathSize.value_or(0), 0);
    }
  }
  if (unavailableBytes > 0) {
    CleanItem item;
    item.id = "simulator-unavailable";
    item.category = CleanCategory::xcode;
    item.title = tr("Simulators whose runtime is gone · %1$@", std::to_string(unavailable.size()));
    // The detail names the first three devices at most, while the title gives the full count.
    for (size_t i = 0; i < unavailable.size() && i < 3; ++i) {
      if (i > 0) item.detail += ", ";
      item.detail += unavailable[i]->name;
    }
    item.safety = Safety::safe;
    item.bytes = unavailableBytes;
    item.files = static_cast<std::int64_t>(unavailable.size());
    // The hint shows the short form, but the commands name each device. The word "unavailable"
    // would cover whatever is unavailable when the command runs, and both removalRefusal and
    // isCommand reject it.
    item.hint = "xcrun simctl delete unavailable";
    std::vector<std::vector<std::string>> commands;
    for (const Device* device : unavailable) commands.push_back({"xcrun", "simctl", "delete", device->udid});
    item.commands = std::move(commands);
    result.push_back(std::move(item));
  }

  for (const auto& [runtime, list] : devices) {
    for (const Device& device : list) {
      // These devices were already gathered into the item above.
      if (device.isAvailable == false) continue;
      // A device below 500,000,000 bytes, or without a size, is left out; past this line
      // dataPathSize holds a value.
      if (device.dataPathSize.value_or(0) < 500'000'000) continue;
      const std::optional<Date> booted = date(device.lastBootedAt);
      std::optional<Date> reference = booted;
      // Without a usable boot date, the data folder's modification time is the next best sign of
      // use. If that is missing too, the device counts as old.
      if (!booted && device.dataPath) reference = FS::mtime(*device.dataPath);
      if (reference.value_or(distantPast) >= cutoff) continue;

      CleanItem item;
      item.id = "simulator-device/" + device.udid;
      item.category = CleanCategory::xcode;
      item.title = tr("Simulator data · %1$@", device.name);
      // The text speaks of a last boot only when a boot date was read; an age taken from the
      // folder is worded as not booted within the chosen number of days.
      item.detail =
          runtimeName(runtime, std::nullopt) + " · " +
          (booted
               ? trCount(wholeDays(*booted, ctx.now), "last booted %1$@ day ago", "last booted %1$@ days ago")
               : trCount(ctx.options.olderThanDays, "not booted in %1$@ day", "not booted in %1$@ days"));
      item.safety = Safety::review;
      item.bytes = *device.dataPathSize;
      item.files = 1;
      item.lastUsed = reference;
      item.note = tr("erasing resets the simulator like a new device; apps installed in it are removed");
      if (device.state == "Booted") item.blocked = tr("the simulator is running");
      item.hint = "xcrun simctl erase " + device.udid;
      item.commands = std::vector<std::vector<std::string>>{{"xcrun", "simctl", "erase", device.udid}};
      result.push_back(std::move(item));
    }
  }
  return result;
}

// Shortens an identifier to its platform word: "com.apple.CoreSimulator.SimRuntime.iOS-17-0"
// becomes "iOS-17-0" after the last dot, then "iOS" before the first dash. With version "17.0" the
// result is "iOS 17.0"; without an identifier the word is "Simulator".
std::string runtimeName(const std::optional<std::string>& identifier,
                        const std::optional<std::string>& version) {
  std::string word = "Simulator";
  if (identifier) {
    const size_t dot = identifier->find_last_of('.');
    word = dot == std::string::npos ? *identifier : identifier->substr(dot + 1);
    word = word.substr(0, word.find('-'));
  }
  return version ? word + " " + *version : word;
}

// Judges the commands against the given lists and returns the first reason to refuse, or none when
// all pass. It runs nothing itself, so the answer is only as fresh as the lists. Four words
// address a device, five a runtime; any other simctl length is refused.
std::optional<std::string> removalRefusal(const std::vector<std::vector<std::string>>& commands,
                                          const std::vector<Runtime>& runtimes, const DeviceMap& devices,
                                          bool requireUnavailable) {
  const auto deviceNamed = [&](const std::string& udid) -> const Device* {
    for (const auto& [runtime, list] : devices) {
      for (const Device& device : list) {
        if (device.udid == udid) return &device;
      }
    }
    return nullptr;
  };
  for (const auto& command : commands) {
    // Commands of other tools are not judged here and do not cause a refusal.
    if (!isSimctl(command)) continue;
    if (command.size() == 4) {
      if ((command[2] != "delete" && command[2] != "erase") || command[3] == "unavailable") {
        return tr("simulator cleanup needs a fresh scan with exact device IDs");
      }
      const Device* device = deviceNamed(command[3]);
      if (device == nullptr) return tr("could not verify current simulator state");
      // The state must be exactly "Shutdown": a missing state or one such as "Booting" is refused
      // as well.
      if (device->state != "Shutdown") return tr("a simulator is running or its state is unknown");
      // A device whose availability flag is missing is refused here too, since only an explicit
      // false proves that it is still unavailable.
      if (requireUnavailable && device->isAvailable != false) {
        return tr("this simulator is available again; scan again before removing it");
      }
    } else if (command.size() == 5) {
      if (command[2] != "runtime" || command[3] != "delete") {
        return tr("simulator cleanup needs a fresh scan with exact device IDs");
      }
      const auto runtime = std::find_if(runtimes.begin(), runtimes.end(),
                                        [&](const Runtime& r) { return r.identifier == command[4]; });
      // Without a runtimeIdentifier the runtime's devices cannot be looked up, so whether one is
      // running would stay unknown.
      if (runtime == runtimes.end() || runtime->deletable == false || !runtime->runtimeIdentifier) {
        return tr("could not verify current simulator state");
      }
      // Checks all devices the runtime has now, including any created since the scan that no
      // command names.
      if (const auto found = devices.find(*runtime->runtimeIdentifier); found != devices.end()) {
        for (const Device& device : found->second) {
          if (device.state != "Shutdown") return tr("a simulator is running or its state is unknown");
        }
      }
    } else {
      return tr("simulator cleanup needs a fresh scan with exact device IDs");
    }
  }
  return std::nullopt;
}

// Fetches the present state for removalRefusal. The device list is always needed once a simctl
// command is present, the runtime list only when a runtime is to be deleted. A failed or
// undecodable answer refuses the removal.
std::optional<std::string> currentRemovalRefusal(const std::vector<std::vector<std::string>>& commands,
                                                 bool requireUnavailable) {
  // Returns before xcrun is started, so items of other tools do not depend on it.
  if (std::none_of(commands.begin(), commands.end(), isSimctl)) return std::nullopt;
  const auto [deviceStatus, deviceText] =
      Shell::exec({"xcrun", "simctl", "list", "devices", "-j"}, 10, nullptr);
  const auto devices = deviceStatus == 0 ? decodeDevices(deviceText) : std::nullopt;
  if (!devices) return tr("could not verify current simulator state");
  std::vector<Runtime> runtimes;
  // Four words are enough to match here, so a delete command lacking its identifier also goes on
  // to removalRefusal, which refuses it.
  const bool deletesRuntime = std::any_of(commands.begin(), commands.end(), [](const auto& command) {
    return isSimctl(command) && command.size() >= 4 && command[2] == "runtime" && command[3] == "delete";
  });
  if (deletesRuntime) {
    const auto [runtimeStatus, runtimeText] =
        Shell::exec({"xcrun", "simctl", "runtime", "list", "-j"}, 10, nullptr);
    const auto decoded = runtimeStatus == 0 ? decodeRuntimes(runtimeText) : std::nullopt;
    if (!decoded) return tr("could not verify current simulator state");
    runtimes = *decoded;
  }
  return removalRefusal(commands, runtimes, *devices, requireUnavailable);
}

// Accepts exactly the three shapes that items builds: runtime delete, device delete and device
// erase. It looks at the words alone and says nothing about whether the device or runtime exists
// or is running.
bool isCommand(const std::vector<std::string>& words) {
  if (!isSimctl(words)) return false;
  if (words.size() == 5) return words[2] == "runtime" && words[3] == "delete" && plainIdentifier(words[4]);
  // "unavailable" would pass as a plain identifier, so it has to be excluded by name.
  return words.size() == 4 && (words[2] == "delete" || words[2] == "erase") && words[3] != "unavailable" &&
         plainIdentifier(words[3]);
}

}  // namespace ostrel::Simulators

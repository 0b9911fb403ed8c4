#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The application folder and its information property list. The executable lives at
// Ostrel.app/Contents/MacOS/Ostrel beside the helper; the list at Ostrel.app/Contents/Info.plist.
// A bare executable (run from the build folder) has no bundle: no identifier, version "dev".
namespace AppInfo {

struct Bundle {
  std::filesystem::path root;                             // .../Ostrel.app
  std::map<std::string, std::string> strings;             // the list's text values by key
  std::map<std::string, std::vector<std::string>> lists;  // its arrays of texts by key
  std::optional<std::string> value(const std::string& key) const;
};

// The bundle around an executable path, when it sits in <x>.app/Contents/MacOS/.
std::optional<Bundle> bundleOf(const std::filesystem::path& executable);
// The running program's bundle (read once).
const std::optional<Bundle>& main();

// "1.2 (45)", "1.2" without a build, "dev" without a short version.
std::string versionText(const std::optional<std::string>& shortVersion,
                        const std::optional<std::string>& build);
std::string version();
std::optional<std::string> bundleIdentifier();

}  // namespace AppInfo
}  // namespace ostrel

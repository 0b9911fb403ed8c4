/*
 * Finds the bundle around the running executable by its folder names and answers version and
 * identifier from the list's texts. main() resolves it on first use and keeps the result, found or
 * not, until the program ends; version() and bundleIdentifier() both go through it.
 */
#include "OstrelApp/Models/System/AppInfo.h"

#include "Platform/Bundle/BundleInfo.h"
#include "Platform/SystemPaths.h"

namespace ostrel::AppInfo {

std::optional<std::string> Bundle::value(const std::string& key) const {
  auto found = strings.find(key);
  if (found == strings.end()) return std::nullopt;
  return found->second;
}

std::optional<Bundle> bundleOf(const std::filesystem::path& executable) {
  auto macos = executable.parent_path();
  auto contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  Bundle bundle;
  bundle.root = contents.parent_path();
  // Without readable strings the map stays empty but the bundle still stands; version() then gives
  // "dev".
  if (auto strings = BundleInfo::strings(bundle.root)) bundle.strings = std::move(*strings);
  bundle.lists = BundleInfo::stringLists(bundle.root);
  return bundle;
}

const std::optional<Bundle>& main() {
  static const std::optional<Bundle> bundle = [] {
    std::error_code error;
    auto executable = std::filesystem::read_symlink(SystemPaths::procRoot() / "self/exe", error);
    return error ? std::nullopt : bundleOf(executable);
  }();
  return bundle;
}

std::string versionText(const std::optional<std::string>& shortVersion,
                        const std::optional<std::string>& build) {
  std::string text = shortVersion.value_or("dev");
  // The build is added whatever the first part is, so a build 45 without a short version reads
  // "dev (45)".
  if (build) text += " (" + *build + ")";
  return text;
}

std::string version() {
  const auto& bundle = main();
  if (!bundle) return "dev";
  return versionText(bundle->value("CFBundleShortVersionString"), bundle->value("CFBundleVersion"));
}

std::optional<std::string> bundleIdentifier() {
  const auto& bundle = main();
  if (!bundle) return std::nullopt;
  return bundle->value("CFBundleIdentifier");
}

}  // namespace ostrel::AppInfo

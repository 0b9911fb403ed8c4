#include "OstrelApp/Models/System/AppInfo.h"

#include "Platform/PropertyList.h"
#include "Platform/SystemPaths.h"

#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <memory>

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
  std::ifstream in(contents / "Info.plist", std::ios::binary);
  if (!in) return bundle;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  auto entries = PropertyList::entries(root);
  if (!entries) return bundle;
  for (const auto& [key, node] : *entries) {
    if (auto text = PropertyList::text(node)) bundle.strings[key] = std::move(*text);
  }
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

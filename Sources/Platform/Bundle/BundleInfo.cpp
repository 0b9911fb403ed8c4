#include "Platform/Bundle/BundleInfo.h"

#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace ostrel::BundleInfo {

std::optional<std::map<std::string, std::string>> strings(const std::filesystem::path& bundle) {
  std::ifstream in(bundle / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  // Any bundle on the machine is read (a running program's), so a key or text with a NUL byte is
  // met as a malformed list, not passed to the getters that would abort on it.
  const auto entries = PropertyList::entries(root);
  if (!entries) return std::nullopt;
  std::map<std::string, std::string> values;
  for (const auto& [key, node] : *entries) {
    if (plist_get_node_type(node) != PLIST_STRING) continue;
    auto text = PropertyList::text(node);
    if (!text) return std::nullopt;
    values[key] = std::move(*text);
  }
  return values;
}

std::optional<std::string> identifier(const std::filesystem::path& bundle) {
  const auto values = strings(bundle);
  if (!values) return std::nullopt;
  const auto found = values->find("CFBundleIdentifier");
  if (found == values->end()) return std::nullopt;
  return found->second;
}

}  // namespace ostrel::BundleInfo

#include "Platform/Bundle/BundleInfo.h"

#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <memory>
#include <utility>

namespace ostrel::BundleInfo {

namespace {

using Plist = PropertyList::Owned;

// The bundle's information list, when it is a property list whose top level is a dictionary.
std::optional<Plist> dictionary(const std::filesystem::path& bundle) {
  // Plain reads: a folder named Info.plist reads as nothing rather than throwing from a stream.
  PropertyList::Parsed parsed = PropertyList::load(bundle / "Contents" / "Info.plist");
  if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return std::nullopt;
  return std::move(parsed.root);
}

// The texts of an array of texts only; none for any other array. A text holding a NUL byte
// leaves `malformed` set.
std::optional<std::vector<std::string>> texts(plist_t array, bool& malformed) {
  std::vector<std::string> items;
  for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
    plist_t item = plist_array_get_item(array, i);
    if (plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    auto text = PropertyList::text(item);
    if (!text) {
      malformed = true;
      return std::nullopt;
    }
    items.push_back(std::move(*text));
  }
  return items;
}

}  // namespace

// Any bundle on the machine is read (a running program's), so a key or text with a NUL byte makes
// the list malformed rather than reaching the library's getters, which abort on it.
std::optional<std::map<std::string, std::string>> strings(const std::filesystem::path& bundle) {
  auto root = dictionary(bundle);
  if (!root) return std::nullopt;
  const auto entries = PropertyList::entries(root->get());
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

std::map<std::string, std::vector<std::string>> stringLists(const std::filesystem::path& bundle) {
  auto root = dictionary(bundle);
  if (!root) return {};
  const auto entries = PropertyList::entries(root->get());
  if (!entries) return {};
  std::map<std::string, std::vector<std::string>> lists;
  for (const auto& [key, node] : *entries) {
    if (plist_get_node_type(node) != PLIST_ARRAY) continue;
    bool malformed = false;
    auto items = texts(node, malformed);
    if (malformed) return {};
    if (items) lists[key] = std::move(*items);
  }
  return lists;
}

std::optional<std::string> identifier(const std::filesystem::path& bundle) {
  const auto values = strings(bundle);
  if (!values) return std::nullopt;
  const auto found = values->find("CFBundleIdentifier");
  if (found == values->end()) return std::nullopt;
  return found->second;
}

}  // namespace ostrel::BundleInfo

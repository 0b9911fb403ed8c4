#include "Platform/Bundle/BundleInfo.h"

#include <plist/plist.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace ostrel::BundleInfo {

namespace {

using Plist = std::unique_ptr<void, void (*)(plist_t)>;

// The bundle's information list, when it is a property list whose top level is a dictionary.
std::optional<Plist> dictionary(const std::filesystem::path& bundle) {
  std::ifstream in(bundle / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  Plist owner(root, plist_free);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  return owner;
}

// Calls `each` with every top-level key and its value.
template <class Each>
void forEachItem(plist_t root, Each each) {
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root, &iter);
  for (;;) {
    char* key = nullptr;
    plist_t node = nullptr;
    plist_dict_next_item(root, iter, &key, &node);
    if (key == nullptr) break;
    each(std::string(key), node);
    free(key);
  }
  free(iter);
}

std::string text(plist_t node) {
  char* value = nullptr;
  plist_get_string_val(node, &value);
  std::string result = value != nullptr ? value : "";
  free(value);
  return result;
}

}  // namespace

std::optional<std::map<std::string, std::string>> strings(const std::filesystem::path& bundle) {
  auto root = dictionary(bundle);
  if (!root) return std::nullopt;
  std::map<std::string, std::string> values;
  forEachItem(root->get(), [&](const std::string& key, plist_t node) {
    if (plist_get_node_type(node) == PLIST_STRING) values[key] = text(node);
  });
  return values;
}

std::map<std::string, std::vector<std::string>> stringLists(const std::filesystem::path& bundle) {
  std::map<std::string, std::vector<std::string>> lists;
  auto root = dictionary(bundle);
  if (!root) return lists;
  forEachItem(root->get(), [&](const std::string& key, plist_t node) {
    if (plist_get_node_type(node) != PLIST_ARRAY) return;
    std::vector<std::string> items;
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      plist_t item = plist_array_get_item(node, i);
      if (plist_get_node_type(item) != PLIST_STRING) return;
      items.push_back(text(item));
    }
    lists[key] = std::move(items);
  });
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

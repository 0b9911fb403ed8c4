#include "Platform/Bundle/BundleInfo.h"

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
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  std::map<std::string, std::string> values;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root, &iter);
  for (;;) {
    char* key = nullptr;
    plist_t node = nullptr;
    plist_dict_next_item(root, iter, &key, &node);
    if (key == nullptr) break;
    if (plist_get_node_type(node) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      values[key] = text != nullptr ? text : "";
      free(text);
    }
    free(key);
  }
  free(iter);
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

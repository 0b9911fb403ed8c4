/*
 * Reads a property list from memory through libplist and gives access to its root dictionary, its
 * XML form and the string or boolean held by a node.
 */
#include "AgentDoctor/Text/PropertyList.h"

#include <cstdlib>
#include <limits>

namespace ostrel {

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
  // libplist takes a 32-bit length, so a larger size would be cut short by the cast below.
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  plist_t node = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
  if (node == nullptr) return std::nullopt;
  return PropertyList(node);
}

plist_t PropertyList::member(const char* key) const {
  return isDictionary() ? plist_dict_get_item(root(), key) : nullptr;
}

std::string PropertyList::xml() const {
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(root(), &text, &length);
  std::string result = text != nullptr ? std::string(text, length) : std::string();
  std::free(text);
  return result;
}

std::optional<std::string> PropertyList::string(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (value == nullptr) return std::nullopt;
  // Copied up to the first NUL, after which the buffer that libplist allocated for the caller is
  // freed.
  std::string result(value);
  std::free(value);
  return result;
}

std::optional<bool> PropertyList::boolean(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

}  // namespace ostrel

/*
 * Wraps a property list tree that PropertyList has read from bytes or a file, and answers
 * questions about it. The document owns the whole tree; member hands out nodes inside it, which
 * the static readers string and boolean then turn into values.
 */
#include "AgentDoctor/Text/PlistDocument.h"

#include "Platform/PropertyList.h"

#include <cstdlib>

namespace ostrel {

std::optional<PlistDocument> PlistDocument::parse(std::string_view bytes) {
  PropertyList::Parsed parsed = PropertyList::parse(bytes);
  if (!parsed.root) return std::nullopt;
  return PlistDocument(std::move(parsed.root));
}

std::optional<PlistDocument> PlistDocument::load(const std::string& path) {
  PropertyList::Parsed parsed = PropertyList::load(path);
  if (!parsed.root) return std::nullopt;
  return PlistDocument(std::move(parsed.root));
}

// The node still belongs to the document: callers must not free it or keep it longer.
plist_t PlistDocument::member(const char* key) const {
  return isDictionary() ? plist_dict_get_item(root(), key) : nullptr;
}

std::string PlistDocument::xml() const {
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(root(), &text, &length);
  std::string result = text != nullptr ? std::string(text, length) : std::string();
  std::free(text);
  return result;
}

std::optional<std::string> PlistDocument::string(plist_t node) {
  return PropertyList::text(node);
}

std::optional<bool> PlistDocument::boolean(plist_t node) {
  // A missing or differently typed node gives none, which keeps it apart from a stored false.
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

}  // namespace ostrel

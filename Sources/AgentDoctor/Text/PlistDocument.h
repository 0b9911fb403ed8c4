#pragma once

#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

// A property list read through libplist (XML or binary), owned.
class PlistDocument {
 public:
  // None when the bytes are no property list in either format, or one nested too deeply or
  // expanding too far to be built (PropertyList::parse).
  static std::optional<PlistDocument> parse(std::string_view bytes);
  // The same of the file at `path`; none too when it cannot be read or is larger than a property
  // list may be (PropertyList::load, which refuses it before reading it).
  static std::optional<PlistDocument> load(const std::string& path);

  plist_t root() const { return node_.get(); }
  bool isDictionary() const { return plist_get_node_type(node_.get()) == PLIST_DICT; }
  // The value under `key` of the root dictionary; none when absent.
  plist_t member(const char* key) const;
  std::string xml() const;

  // The text of a string node; none for another node or a text holding a NUL byte.
  static std::optional<std::string> string(plist_t node);
  static std::optional<bool> boolean(plist_t node);

 private:
  explicit PlistDocument(PropertyList::Owned node) : node_(std::move(node)) {}
  PropertyList::Owned node_;
};

}  // namespace ostrel

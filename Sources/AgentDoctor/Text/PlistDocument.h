#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// A property list read through libplist (XML or binary), owned.
class PlistDocument {
 public:
  // None when the bytes are no property list in either format (or are too long to read).
  static std::optional<PlistDocument> parse(std::string_view bytes);

  plist_t root() const { return node_.get(); }
  bool isDictionary() const { return plist_get_node_type(node_.get()) == PLIST_DICT; }
  // The value under `key` of the root dictionary; none when absent.
  plist_t member(const char* key) const;
  std::string xml() const;

  // The text of a string node; none for another node or a text holding a NUL byte.
  static std::optional<std::string> string(plist_t node);
  static std::optional<bool> boolean(plist_t node);

 private:
  struct Free {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
  };
  explicit PlistDocument(plist_t node) : node_(node) {}
  std::unique_ptr<void, Free> node_;
};

}  // namespace ostrel

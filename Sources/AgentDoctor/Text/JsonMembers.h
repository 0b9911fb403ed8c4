#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Reading members of other programs' JSON objects, where a value of the wrong type counts as
// absent.
namespace ostrel::JsonMembers {

// The member's value; none when the object has no such key.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The member's text when it is a string.
inline std::optional<std::string> string(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace ostrel::JsonMembers

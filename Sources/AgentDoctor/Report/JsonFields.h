#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The report's optional keys: left out when absent; absent or null read as absent, any other
// value must have the field's type.
namespace ostrel::JsonFields {

template <class T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

template <class T>
std::optional<T> optional(const nlohmann::json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  return found->get<T>();
}

}  // namespace ostrel::JsonFields

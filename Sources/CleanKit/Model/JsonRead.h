#pragma once

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/IsoDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Strict readers for the cleaning records' JSON: a missing required key, a value of the wrong
// kind or an integer that does not fit throws CleanKitError naming the key. An optional key that
// is missing or holds null reads as absent.
namespace ostrel::JsonRead {

// nullptr when the key is missing or null. Throws when `object` is not an object.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key);
// Throws when the key is missing or null.
const nlohmann::json& required(const nlohmann::json& object, std::string_view key);

std::string string(const nlohmann::json& value, std::string_view what);
std::int64_t int64(const nlohmann::json& value, std::string_view what);
int integer(const nlohmann::json& value, std::string_view what);
std::uint64_t uint64(const nlohmann::json& value, std::string_view what);
double number(const nlohmann::json& value, std::string_view what);
bool boolean(const nlohmann::json& value, std::string_view what);
Date date(const nlohmann::json& value, std::string_view what);
std::vector<std::string> strings(const nlohmann::json& value, std::string_view what);
std::map<std::string, std::string> stringMap(const nlohmann::json& value, std::string_view what);

// An array whose every element reads as T (through T's from_json, whose own errors pass through).
template <class T>
std::vector<T> list(const nlohmann::json& value, std::string_view what) {
  if (!value.is_array()) throw CleanKitError(std::string(what) + ": expected an array");
  std::vector<T> result;
  result.reserve(value.size());
  for (const auto& element : value) result.push_back(element.template get<T>());
  return result;
}

}  // namespace ostrel::JsonRead

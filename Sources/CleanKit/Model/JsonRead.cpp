#include "CleanKit/Model/JsonRead.h"

#include "CleanKit/Model/CleanKitError.h"

#include <limits>

namespace ostrel::JsonRead {
namespace {

[[noreturn]] void fail(std::string_view what, std::string_view expected) {
  throw CleanKitError(std::string(what) + ": expected " + std::string(expected));
}

}  // namespace

const nlohmann::json* optional(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) fail(key, "a value inside an object");
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

const nlohmann::json& required(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = optional(object, key);
  if (value == nullptr) fail(key, "a value, found none");
  return *value;
}

std::string string(const nlohmann::json& value, std::string_view what) {
  if (!value.is_string()) fail(what, "a string");
  return value.get<std::string>();
}

std::int64_t int64(const nlohmann::json& value, std::string_view what) {
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(what, "a signed 64-bit integer");
    }
    return static_cast<std::int64_t>(unsignedValue);
  }
  if (!value.is_number_integer()) fail(what, "an integer");
  return value.get<std::int64_t>();
}

int integer(const nlohmann::json& value, std::string_view what) {
  const std::int64_t wide = int64(value, what);
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
    fail(what, "an integer");
  return static_cast<int>(wide);
}

std::uint64_t uint64(const nlohmann::json& value, std::string_view what) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  fail(what, "an unsigned integer");
}

double number(const nlohmann::json& value, std::string_view what) {
  if (!value.is_number()) fail(what, "a number");
  return value.get<double>();
}

bool boolean(const nlohmann::json& value, std::string_view what) {
  if (!value.is_boolean()) fail(what, "true or false");
  return value.get<bool>();
}

Date date(const nlohmann::json& value, std::string_view what) {
  const auto parsed = IsoDate::parse(string(value, what));
  if (!parsed) fail(what, "an ISO 8601 date");
  return *parsed;
}

std::vector<std::string> strings(const nlohmann::json& value, std::string_view what) {
  if (!value.is_array()) fail(what, "an array of strings");
  std::vector<std::string> result;
  result.reserve(value.size());
  for (const auto& element : value) result.push_back(string(element, what));
  return result;
}

std::map<std::string, std::string> stringMap(const nlohmann::json& value, std::string_view what) {
  if (!value.is_object()) fail(what, "an object of strings");
  std::map<std::string, std::string> result;
  for (const auto& [key, element] : value.items()) result.emplace(key, string(element, what));
  return result;
}

}  // namespace ostrel::JsonRead

/*
 * Checks the kind of each JSON value before extracting it, so failures surface as CleanKitError
 * with the caller's key instead of the JSON library's own exceptions. Callers look a field up with
 * optional() or required(), then pass the result to a typed reader together with the key used in
 * messages.
 */
#include "CleanKit/Model/JsonRead.h"

#include "AgentCore/Text/JsonNumber.h"
#include "CleanKit/Model/CleanKitError.h"

namespace ostrel::JsonRead {
namespace {

// Being noreturn, it lets readers end in a failure without a return value.
[[noreturn]] void fail(std::string_view what, std::string_view expected) {
  throw CleanKitError(std::string(what) + ": expected " + std::string(expected));
}

}  // namespace

// The pointer refers into `object`, so it must not outlive it or be kept across changes to it.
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
  // A number written as 5.0 is stored as floating point and is refused here, even though its value
  // is whole.
  if (!value.is_number_integer()) fail(what, "an integer");
  if (auto exact = JsonNumber::exact<std::int64_t>(value)) return *exact;
  fail(what, "a signed 64-bit integer");
}

int integer(const nlohmann::json& value, std::string_view what) {
  // A wrong kind and a value out of range for int both fall through to the same error.
  if (value.is_number_integer()) {
    if (auto exact = JsonNumber::exact<int>(value)) return *exact;
  }
  fail(what, "an integer");
}

std::uint64_t uint64(const nlohmann::json& value, std::string_view what) {
  if (value.is_number_integer()) {
    if (auto exact = JsonNumber::exact<std::uint64_t>(value)) return *exact;
  }
  fail(what, "an unsigned integer");
}

double number(const nlohmann::json& value, std::string_view what) {
  // Integers pass too, so 3 reads as 3.0.
  if (!value.is_number()) fail(what, "a number");
  return value.get<double>();
}

bool boolean(const nlohmann::json& value, std::string_view what) {
  if (!value.is_boolean()) fail(what, "true or false");
  return value.get<bool>();
}

Date date(const nlohmann::json& value, std::string_view what) {
  // A value that is no string fails in string() first; only a text that does not parse reaches the
  // date error.
  const auto parsed = IsoDate::parse(string(value, what));
  if (!parsed) fail(what, "an ISO 8601 date");
  return *parsed;
}

std::vector<std::string> strings(const nlohmann::json& value, std::string_view what) {
  if (!value.is_array()) fail(what, "an array of strings");
  std::vector<std::string> result;
  result.reserve(value.size());
  // A bad element is reported under the array's key, without its position.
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

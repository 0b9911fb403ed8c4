/*
 * Turns fan policies into JSON text and back, leaving the shape of a single policy to the JSON
 * library's FanPolicy conversion. Decoding first parses the text, turning the library's parse
 * errors into DecodingError, and then converts the resulting values. The number functions work on
 * single JSON values, so infinities and NaN keep their meaning in the text.
 */
#include "OstrelKit/Fans/PolicyCoding.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ostrel::PolicyCoding {
namespace {

nlohmann::json parse(std::string_view text) {
  try {
    return JsonText::parseOrThrow(text);
  } catch (const nlohmann::json::exception& error) {
    throw DecodingError(std::string("The given data was not valid JSON: ") + error.what());
  }
}

}  // namespace

// The JSON library dumps a non-finite double as null, which decodeNumber would refuse; hence the
// strings.
nlohmann::json encodeNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

double decodeNumber(const nlohmann::json& value) {
  if (value.is_number()) {
    double number = value.get<double>();
    // Only an overflowing literal (1e400) gets here as infinity; it is no number we wrote.
    if (!std::isfinite(number))
      throw DecodingError("Parsed JSON number " + value.dump() + " does not fit in Double.");
    return number;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  }
  throw DecodingError("Expected to decode Double but found " + value.dump() + " instead.");
}

// find() on a value that is not an object also returns end(), so that case reports a missing key
// too.
double decodeNumber(const nlohmann::json& object, std::string_view key) {
  auto found = object.find(std::string(key));
  if (found == object.end())
    throw DecodingError("No value associated with key \"" + std::string(key) + "\".");
  return decodeNumber(*found);
}

std::string encode(const FanPolicy& policy) {
  return nlohmann::json(policy).dump();
}

std::string encode(const FanPolicyMap& policies) {
  // Starts as an object so that an empty map gives "{}" and not "null".
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [fan, policy] : policies) json[std::to_string(fan)] = policy;
  return json.dump();
}

FanPolicy decodePolicy(std::string_view text) {
  return parse(text).get<FanPolicy>();
}

std::map<std::string, FanPolicy> decodePolicies(std::string_view text) {
  nlohmann::json json = parse(text);
  // items() would also walk an array, with positions as keys, so [p] would pass for a policy of
  // fan "0".
  if (!json.is_object()) {
    throw DecodingError("Expected to decode a dictionary but found " + std::string(json.type_name()) +
                        " instead.");
  }
  std::map<std::string, FanPolicy> policies;
  for (const auto& [key, value] : json.items()) policies.emplace(key, value.get<FanPolicy>());
  return policies;
}

}  // namespace ostrel::PolicyCoding

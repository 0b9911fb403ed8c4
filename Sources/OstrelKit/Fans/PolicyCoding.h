#pragma once

#include "OstrelKit/Fans/FanPolicy.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// The JSON coding that every policy path uses (the helper's requests and replies, the policy
// file), so that a "Max" speed and other non-finite numbers survive the trip: positive infinity
// is written as the string "inf", negative infinity "-inf" and NaN "nan", and those three strings
// are read back where a number is expected. Output is compact, keys unsorted by intent.
namespace PolicyCoding {

// A text that is not a policy or policy map: not JSON, the wrong shape, a missing key. what()
// says what was wrong, e.g. "Invalid number of keys found, expected one.".
class DecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

nlohmann::json encodeNumber(double value);
// A JSON number, or one of "inf", "-inf", "nan". Throws DecodingError for anything else, and for
// a number too large for a double.
double decodeNumber(const nlohmann::json& value);
// The number under key of an object; a missing key throws DecodingError.
double decodeNumber(const nlohmann::json& object, std::string_view key);

std::string encode(const FanPolicy& policy);
// {"0": <policy>, "1": <policy>}: fan indices in decimal.
std::string encode(const FanPolicyMap& policies);

// Both throw DecodingError; neither validates the policies.
FanPolicy decodePolicy(std::string_view text);
// A JSON object from text keys to policies; one bad value fails the whole text. Keys are handed
// back as written, for the caller to check.
std::map<std::string, FanPolicy> decodePolicies(std::string_view text);

}  // namespace PolicyCoding
}  // namespace ostrel

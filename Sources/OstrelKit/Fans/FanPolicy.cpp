/*
 * Checks and describes the policy of one fan and converts it to and from JSON, branching on which
 * of its three alternatives is held. Auto is the fallback once the fixed and curve lookups give
 * null. Decoding picks the case from the key that is present and hands a curve on to the curve's
 * own decoder.
 */
#include "OstrelKit/Fans/FanPolicy.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/NumberText.h"
#include "OstrelKit/Fans/PolicyCoding.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace ostrel {

void FanPolicy::validate() const {
  if (const Fixed* fixed = asFixed()) {
    double rpm = fixed->rpm;
    // NaN and negative infinity already fail rpm >= 0; a speed of 0 passes.
    bool usable = rpm >= 0 && (std::isfinite(rpm) || rpm == std::numeric_limits<double>::infinity());
    if (!usable) throw FanControlError::helper("invalid fan speed");
  } else if (const FanCurve* curve = asCurve()) {
    curve->validate();
  }
}

std::string FanPolicy::description() const {
  if (const Fixed* fixed = asFixed()) {
    if (std::isinf(fixed->rpm)) return "fixed max";
    return "fixed " + shortestNumberText(fixed->rpm) + " rpm";
  }
  if (const FanCurve* curve = asCurve()) return "curve " + curve->description();
  return "auto";
}

void to_json(nlohmann::json& json, const FanPolicy& policy) {
  json = nlohmann::json::object();
  if (const FanPolicy::Fixed* fixed = policy.asFixed()) {
    // The nested braces form an object, because nlohmann reads a list of pairs that each start
    // with a string as keys and values.
    json["fixed"] = {{"rpm", PolicyCoding::encodeNumber(fixed->rpm)}};
  } else if (const FanCurve* curve = policy.asCurve()) {
    json["curve"] = {{"_0", *curve}};
  } else {
    json["auto"] = nlohmann::json::object();
  }
}

void from_json(const nlohmann::json& json, FanPolicy& policy) {
  if (!json.is_object())
    throw PolicyCoding::DecodingError("Expected to decode a policy object but found " +
                                      std::string(json.type_name()) + ".");
  static constexpr std::array<const char*, 3> cases{"auto", "fixed", "curve"};
  const char* found = nullptr;
  int count = 0;
  for (const char* name : cases) {
    if (json.contains(name)) {
      found = name;
      ++count;
    }
  }
  // {} counts 0 and {"auto": {}, "fixed": {}} counts 2, so both are refused; a key outside the
  // three is ignored. Past this check found is not null.
  if (count != 1) throw PolicyCoding::DecodingError("Invalid number of keys found, expected one.");

  const nlohmann::json& payload = json.at(found);
  if (!payload.is_object()) {
    throw PolicyCoding::DecodingError(std::string("Expected an object under \"") + found + "\".");
  }
  // A string_view makes == compare the text rather than the pointers.
  std::string_view name = found;
  if (name == "auto") {
    policy = FanPolicy::automatic();
  } else if (name == "fixed") {
    policy = FanPolicy::fixed(PolicyCoding::decodeNumber(payload, "rpm"));
  } else {
    auto curve = payload.find("_0");
    if (curve == payload.end()) throw PolicyCoding::DecodingError("No value associated with key \"_0\".");
    policy = FanPolicy::curve(curve->get<FanCurve>());
  }
}

}  // namespace ostrel

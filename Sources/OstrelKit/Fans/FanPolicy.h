#pragma once

#include "OstrelKit/Fans/FanCurve.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <variant>

namespace ostrel {

// What the user asks of one fan: the SMC's automatic control, a fixed speed, or a curve.
struct FanPolicy {
  struct Auto {
    bool operator==(const Auto&) const = default;
  };
  // A fixed speed in rpm; positive infinity stands for the fan's maximum ("Max").
  struct Fixed {
    double rpm = 0;
    bool operator==(const Fixed&) const = default;  // two NaN speeds are not equal
  };
  using Value = std::variant<Auto, Fixed, FanCurve>;

  Value value = Auto{};

  static FanPolicy automatic() { return {Auto{}}; }
  static FanPolicy fixed(double rpm) { return {Fixed{rpm}}; }
  static FanPolicy curve(FanCurve curve) { return {std::move(curve)}; }

  bool isAuto() const { return std::holds_alternative<Auto>(value); }
  const Fixed* asFixed() const { return std::get_if<Fixed>(&value); }
  const FanCurve* asCurve() const { return std::get_if<FanCurve>(&value); }

  // A fixed speed must be at least 0 and finite or positive infinity, else
  // FanControlError::helper("invalid fan speed"); a curve must validate (its badCurve passes
  // through); auto always passes.
  void validate() const;

  // "auto", "fixed max", "fixed 2400 rpm", "curve 50:min,70:3500,85:max (cpu)", "curve of 1400
  // points (cpu)" (FanCurve::description).
  std::string description() const;

  bool operator==(const FanPolicy&) const = default;
};

// Fan index (0 for the first fan) to policy; a fan without an entry is on automatic control.
using FanPolicyMap = std::map<int, FanPolicy>;

// JSON with exactly one key named after the case: {"auto": {}}, {"fixed": {"rpm": r}},
// {"curve": {"_0": <curve>}}. Speeds follow PolicyCoding ("inf", "-inf", "nan" for non-finite).
// Decoding throws PolicyCoding::DecodingError; it neither validates nor clamps.
void to_json(nlohmann::json& json, const FanPolicy& policy);
void from_json(const nlohmann::json& json, FanPolicy& policy);

}  // namespace ostrel

#pragma once

#include "OstrelKit/Fans/CurveSensor.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// One point of a curve. An rpm of 0 stands for the fan's minimum ("min"), positive infinity for
// its maximum ("max").
struct CurvePoint {
  double temperature = 0;  // °C
  double rpm = 0;
  bool operator==(const CurvePoint&) const = default;
};

// Maps a temperature to a fan speed by linear interpolation between points sorted by
// temperature. Building from points never fails and never validates; parsing does both.
struct FanCurve {
  std::vector<CurvePoint> points;
  CurveSensor sensor = CurveSensor::cpu;

  FanCurve() = default;
  // Sorts the points by temperature, stably (equal temperatures keep their order).
  FanCurve(std::vector<CurvePoint> points, CurveSensor sensor);

  // Parses "50:min,70:3000,85:max"; throws FanControlError::badCurve naming the bad piece, the
  // whole text when it holds no point, or the curve when it does not validate.
  static FanCurve parsing(std::string_view text, CurveSensor sensor);

  // Throws FanControlError::badCurve("empty") without points, or naming pointsText() when a
  // temperature is not finite or does not rise, or a speed is negative or NaN (a temperature given
  // twice is told by the error's repeatedTemperature()).
  void validate() const;

  // The speed for a temperature on a fan with these limits. Infinite point speeds give max, the
  // others are raised to min and capped at max (max wins when min exceeds it). Outside the points
  // the nearest end holds; between them the speed is interpolated; NaN gives the last point's.
  double rpm(double temperature, double min, double max) const;

  // "60:min,80:3500,92:max"; parsing it with the same sensor gives this curve back.
  std::string pointsText() const;
  // pointsText() + " (" + sensor + ")", as logs show it; a curve of more than `listedPoints`
  // points says how many it has instead ("of 1400 points (cpu)"), so that a line stays short
  // whatever a caller sends.
  std::string description() const;
  static constexpr std::size_t listedPoints = 8;
  // The most points the app sends: a request carrying that many points of the longest numbers
  // still fits in what the daemon reads (HelperProtocol::largestRequest).
  static constexpr std::size_t mostPoints = 700;

  static const FanCurve& quiet();
  static const FanCurve& balanced();
  static const FanCurve& performance();

  bool operator==(const FanCurve&) const = default;
};

// The speed a fan runs at for a requested speed r and its limits: max for an infinite r, else r
// raised to min and capped at max. Shared by curves and fixed policies.
double boundedSpeed(double r, double min, double max);

// JSON: a point is {"temperature": t, "rpm": r} with an infinite rpm written as -1 and -1 read back
// as positive infinity; a curve is {"points": [...], "sensor": "cpu"}. Other non-finite numbers use
// the strings of PolicyCoding. Decoding neither sorts nor validates.
void to_json(nlohmann::json& json, const CurvePoint& point);
void from_json(const nlohmann::json& json, CurvePoint& point);
void to_json(nlohmann::json& json, const FanCurve& curve);
void from_json(const nlohmann::json& json, FanCurve& curve);

}  // namespace ostrel

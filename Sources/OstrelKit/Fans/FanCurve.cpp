/*
 * Turns curve text or JSON into points and a temperature into a speed for one fan. Typed text is
 * split, parsed, sorted by the constructor and then validated, while JSON goes straight into the
 * fields, so validate() must pass before its order can be relied on. Speeds stay relative until
 * lookup: 0 and infinity become a real minimum and maximum only when rpm() passes them through
 * boundedSpeed() with the limits of the fan at hand.
 */
#include "OstrelKit/Fans/FanCurve.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/NumberText.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "OstrelKit/Support/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace ostrel {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Empty pieces are kept: "a,,b" gives three pieces and an empty text gives one empty piece. The
// pieces are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// "60°C" and "60C" both mean 60: the degree sign and every upper-case C go.
std::string withoutUnit(std::string_view text) {
  std::string result;
  std::string_view degree = "\xC2\xB0";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, degree.size()) == degree) {
      // Skips all but the last byte of the sign; the loop's own ++i steps over that one.
      i += degree.size() - 1;
      continue;
    }
    result.push_back(text[i]);
  }
  std::erase(result, 'C');
  return result;
}

std::string lowercased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

CurvePoint parsePoint(std::string_view piece) {
  std::vector<std::string_view> parts;
  // Empty parts are dropped before the count, so "50::3000" still reads as 50 and 3000, while
  // "50", "50:" and "50:60:70" are refused.
  for (std::string_view part : split(piece, ':')) {
    if (!part.empty()) parts.push_back(trimBlanks(part));
  }
  if (parts.size() != 2) throw FanControlError::badCurve(std::string(piece));

  auto temperature = parseNumber(withoutUnit(parts[0]));
  if (!temperature || !std::isfinite(*temperature)) throw FanControlError::badCurve(std::string(piece));

  std::string word = lowercased(parts[1]);
  double rpm = 0;
  if (word == "max") {
    rpm = infinity;
  } else if (word == "min") {
    rpm = 0;
  } else {
    // Only "max" means the maximum: "inf" is no speed a user types.
    auto value = parseNumber(parts[1]);
    if (!value || !std::isfinite(*value) || !(*value >= 0))
      throw FanControlError::badCurve(std::string(piece));
    rpm = *value;
  }
  return {*temperature, rpm};
}

}  // namespace

FanCurve::FanCurve(std::vector<CurvePoint> points, CurveSensor sensor)
    : points(std::move(points)), sensor(sensor) {
  // The parameter hides the member and has been moved from, so the sort has to name this->points.
  std::stable_sort(this->points.begin(), this->points.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.temperature < b.temperature; });
}

FanCurve FanCurve::parsing(std::string_view text, CurveSensor sensor) {
  std::vector<CurvePoint> points;
  for (std::string_view piece : split(text, ',')) points.push_back(parsePoint(piece));
  if (points.empty()) throw FanControlError::badCurve(std::string(text));
  FanCurve curve(std::move(points), sensor);
  // The points are sorted by now, so text in any order passes; what validate() can still refuse
  // here is a temperature given twice.
  curve.validate();
  return curve;
}

void FanCurve::validate() const {
  if (points.empty()) throw FanControlError::badCurve("empty");
  double previous = -infinity;
  for (const CurvePoint& point : points) {
    bool rises = std::isfinite(point.temperature) && point.temperature > previous;
    // Tested before the general refusal below, since an equal temperature also fails to rise and
    // would otherwise get the less exact error.
    if (point.temperature == previous) throw FanControlError::repeatedTemperature(pointsText(), previous);
    if (!rises || !(point.rpm >= 0)) throw FanControlError::badCurve(pointsText());
    previous = point.temperature;
  }
}

// With limits 1200 and 5000, r = 0 gives 1200, 3000 stays and 9000 gives 5000. A NaN r fails both
// comparisons and so comes out as max.
double boundedSpeed(double r, double min, double max) {
  if (std::isinf(r)) return max;
  double speed = r < min ? min : r;
  if (!(speed < max)) speed = max;
  return speed;
}

double FanCurve::rpm(double temperature, double min, double max) const {
  if (points.empty()) return min;
  const CurvePoint& first = points.front();
  const CurvePoint& last = points.back();
  if (temperature <= first.temperature) return boundedSpeed(first.rpm, min, max);
  if (temperature >= last.temperature) return boundedSpeed(last.rpm, min, max);
  for (size_t i = 1; i < points.size(); ++i) {
    const CurvePoint& b = points[i];
    // Stops at the first point at or above the temperature, so in sorted points the one before it
    // lies below. NaN fails this test at each point and falls through to the return after the
    // loop.
    if (!(b.temperature >= temperature)) continue;
    const CurvePoint& a = points[i - 1];
    // Both ends are bounded before interpolating, as an infinite end would make the result
    // infinite. For 70:3500,85:max with limits 1000 and 6000, 76 degrees gives 3500 + 6 / 15 *
    // 2500 = 4500.
    double lo = boundedSpeed(a.rpm, min, max);
    double hi = boundedSpeed(b.rpm, min, max);
    // Points closer than a ten-thousandth of a degree must not divide by zero.
    double span = std::max(b.temperature - a.temperature, 0.0001);
    return lo + (temperature - a.temperature) / span * (hi - lo);
  }
  return boundedSpeed(last.rpm, min, max);
}

std::string FanCurve::pointsText() const {
  std::string text;
  for (const CurvePoint& point : points) {
    if (!text.empty()) text += ',';
    text += shortestNumberText(point.temperature);
    text += ':';
    if (point.rpm == infinity) {
      text += "max";
    } else if (point.rpm == 0) {
      text += "min";
    } else {
      text += shortestNumberText(point.rpm);
    }
  }
  return text;
}

std::string FanCurve::description() const {
  if (points.size() > listedPoints) {
    return "of " + std::to_string(points.size()) + " points (" + std::string(rawValue(sensor)) + ")";
  }
  return pointsText() + " (" + std::string(rawValue(sensor)) + ")";
}

// Built on the first call and shared by reference afterwards. The 0 at 60 degrees means the fan's
// minimum, so with limits 1000 and 6000 a fan runs at 2250 at 70 degrees.
const FanCurve& FanCurve::quiet() {
  static const FanCurve curve({{60, 0}, {80, 3500}, {92, infinity}}, CurveSensor::cpu);
  return curve;
}

const FanCurve& FanCurve::balanced() {
  static const FanCurve curve({{50, 0}, {70, 3500}, {85, infinity}}, CurveSensor::cpu);
  return curve;
}

const FanCurve& FanCurve::performance() {
  static const FanCurve curve({{40, 2500}, {60, 4500}, {75, infinity}}, CurveSensor::cpu);
  return curve;
}

void to_json(nlohmann::json& json, const CurvePoint& point) {
  json = nlohmann::json::object();
  json["temperature"] = PolicyCoding::encodeNumber(point.temperature);
  json["rpm"] = std::isinf(point.rpm) ? nlohmann::json(-1) : PolicyCoding::encodeNumber(point.rpm);
}

void from_json(const nlohmann::json& json, CurvePoint& point) {
  if (!json.is_object()) throw PolicyCoding::DecodingError("expected a curve point object");
  point.temperature = PolicyCoding::decodeNumber(json, "temperature");
  double rpm = PolicyCoding::decodeNumber(json, "rpm");
  // Only exactly -1 turns into infinity; another negative speed stays as read and fails in
  // validate().
  point.rpm = rpm == -1 ? infinity : rpm;
}

void to_json(nlohmann::json& json, const FanCurve& curve) {
  json = nlohmann::json::object();
  json["points"] = curve.points;
  json["sensor"] = rawValue(curve.sensor);
}

void from_json(const nlohmann::json& json, FanCurve& curve) {
  if (!json.is_object()) throw PolicyCoding::DecodingError("expected a curve object");
  auto points = json.find("points");
  if (points == json.end()) throw PolicyCoding::DecodingError("No value associated with key \"points\".");
  if (!points->is_array()) throw PolicyCoding::DecodingError("expected an array of curve points");
  auto sensor = json.find("sensor");
  if (sensor == json.end()) throw PolicyCoding::DecodingError("No value associated with key \"sensor\".");
  // A sensor that is no string becomes nullopt, so it ends in the same DecodingError as an unknown
  // name instead of a type error from get_ref().
  std::optional<CurveSensor> parsed =
      sensor->is_string() ? curveSensor(sensor->get_ref<const std::string&>()) : std::nullopt;
  if (!parsed)
    throw PolicyCoding::DecodingError("Cannot initialize CurveSensor from invalid value " + sensor->dump());
  // Taken as stored: neither sorted nor validated.
  curve.points.clear();
  for (const auto& point : *points) curve.points.push_back(point.get<CurvePoint>());
  curve.sensor = *parsed;
}

}  // namespace ostrel

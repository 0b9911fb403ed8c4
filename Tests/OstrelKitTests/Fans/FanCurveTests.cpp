/*
 * Checks fan curves from typed text to the speed they give. Parsing turns text into sorted points
 * or throws an error that names the faulty piece; validation demands rising temperatures, and
 * evaluation interpolates between points within a fan's limits. In a point, a speed of 0 stands
 * for the fan's minimum and infinity for its maximum, which text writes as min and max. Curves
 * decoded from JSON are neither sorted nor validated, so validate is tested on its own as well.
 */
#include "OstrelKit/Fans/FanCurve.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "Support/Numbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace ostrel {
namespace {

using testing::inf;
using testing::nan;

// The end of every message for a bad curve. It starts with the quote that closes the payload.
const char* const usage = "' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)";

// Returns the payload of the error and checks its kind and message on the way. Text that parses
// gives a marker that matches no expected payload, so the caller's comparison fails.
std::string refusal(std::string_view text) {
  try {
    FanCurve::parsing(text, CurveSensor::cpu);
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.kind(), FanControlError::Kind::badCurve);
    EXPECT_EQ(std::string(error.what()), "invalid curve point '" + error.payload() + usage);
    return error.payload();
  }
  return "<accepted>";
}

TEST(FanCurve, ParsesTypedTextLeniently) {
  struct Row {
    const char* text;
    std::vector<CurvePoint> points;
  };
  // Empty parts around the colons are skipped, so 60::min and :60:min: both mean 60:min. The
  // degree sign ends its own literal because a hex escape would otherwise take the C that follows
  // as another digit.
  const Row rows[] = {
      {" 60\xC2\xB0"
       "C : min , 80:3500,92:MAX",
       FanCurve::quiet().points},
      {"60::min", {{60, 0}}},
      {":60:min:", {{60, 0}}},
      {"60C:max", {{60, inf}}},
      {"\t72.5\t:\t3500.0", {{72.5, 3500}}},
      {"80:3500,60:min", {{60, 0}, {80, 3500}}},
      {"+1e1:1e3", {{10, 1000}}},
      {"-5:0", {{-5, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FanCurve curve = FanCurve::parsing(row.text, CurveSensor::cpu);
    EXPECT_EQ(curve.points, row.points);
  }
  EXPECT_EQ(FanCurve::parsing(" 60\xC2\xB0"
                              "C : min , 80:3500,92:MAX",
                              CurveSensor::cpu),
            FanCurve::quiet());
}

TEST(FanCurve, RefusesBadTextNamingThePiece) {
  struct Row {
    const char* text;
    const char* payload;
  };
  // A missing point, as after a trailing comma, gives an empty payload. A faulty point is quoted
  // as typed, spaces included, but a repeated temperature involves two points and so quotes the
  // whole text. A negative number is refused as a speed, though allowed as a temperature.
  const Row rows[] = {
      {"60:min,", ""},
      {"60:min,,80:max", ""},
      {"", ""},
      {"60", "60"},
      {"60:1:2", "60:1:2"},
      {"60:-5", "60:-5"},
      {"60:inf", "60:inf"},
      {"60:nan", "60:nan"},
      {"inf:max", "inf:max"},
      {"nan:max", "nan:max"},
      {"1e999:max", "1e999:max"},
      {"sixty:max", "sixty:max"},
      {"60:3000rpm", "60:3000rpm"},
      {"60:min,60:max", "60:min,60:max"},
      {" 50 : 1 0 ", " 50 : 1 0 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(refusal(row.text), row.payload);
  }
  EXPECT_EQ(std::string(FanControlError::badCurve("").what()), std::string("invalid curve point '") + usage);
}

// A curve that gives one temperature twice says which one, however its points are written and
// ordered; other faults name none.
TEST(FanCurve, NamesATemperatureGivenTwice) {
  struct Row {
    const char* text;
    std::optional<double> repeated;
  };
  // Temperatures are compared as numbers, so 72.5 and 72.5°C count as the same one.
  const Row rows[] = {
      {"50:min,50:max", 50},
      {"80:max,72.5:3000,72.5\xC2\xB0"
       "C:min",
       72.5},
      {"60:min,", std::nullopt},
      {"60:min,sixty:max", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      FanCurve::parsing(row.text, CurveSensor::cpu);
      ADD_FAILURE() << "accepted";
    } catch (const FanControlError& error) {
      EXPECT_EQ(error.repeatedTemperature(), row.repeated);
      // The error that unshared() returns must carry the temperature too.
      EXPECT_EQ(error.unshared().repeatedTemperature(), row.repeated);
    }
  }
}

TEST(FanCurve, SortsStablyButValidatesRisingTemperatures) {
  FanCurve sorted({{80, 3500}, {60, 0}}, CurveSensor::gpu);
  EXPECT_EQ(sorted.pointsText(), "60:min,80:3500");
  EXPECT_NO_THROW(sorted.validate());

  // Points with equal temperatures keep the order they were given in, and construction accepts
  // them; it is validate that requires each temperature to be above the one before.
  FanCurve ties({{60, 0}, {60, inf}}, CurveSensor::cpu);
  EXPECT_EQ(ties.pointsText(), "60:min,60:max");
  EXPECT_THROW(ties.validate(), FanControlError);

  try {
    FanCurve({}, CurveSensor::cpu).validate();
    FAIL() << "an empty curve validated";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.payload(), "empty");
  }

  FanCurve unsorted;  // as JSON decoding leaves it
  unsorted.points = {{80, 3500}, {60, 0}};
  EXPECT_THROW(unsorted.validate(), FanControlError);
  unsorted.points = {{60, nan}};
  EXPECT_THROW(unsorted.validate(), FanControlError);
}

TEST(FanCurve, EvaluatesWithinTheFanLimits) {
  FanCurve curve({{50, 1000}, {70, 3000}}, CurveSensor::cpu);
  struct Row {
    double temperature, min, max, expected;
  };
  // At 60 degrees with limits 1200 and 2500, the ends 1000 and 3000 become 1200 and 2500, and
  // halfway between them is 1850. Interpolating before bounding would give 2000.
  const Row rows[] = {
      {60, 1200, 2500, 1850},  // both ends bounded first, then interpolated
      {40, 1200, 2500, 1200}, {80, 1200, 2500, 2500}, {50, 0, 6000, 1000}, {55, 0, 6000, 1500},
      {70, 0, 6000, 3000},    {60, 3000, 2000, 2000},  // the maximum wins when the minimum exceeds it
      {nan, 0, 6000, 3000},                            // NaN falls through to the last point
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.temperature);
    EXPECT_DOUBLE_EQ(curve.rpm(row.temperature, row.min, row.max), row.expected);
  }
  // 86 lies halfway between 80:3500 and 92:max; with the maximum at 6000 that gives 4750. Infinity
  // must be replaced by the limit before the interpolation.
  EXPECT_DOUBLE_EQ(FanCurve::quiet().rpm(86, 1000, 6000), 4750);
  EXPECT_DOUBLE_EQ(FanCurve::quiet().rpm(20, 1000, 6000), 1000);
  // With no points there is nothing to interpolate, and the fan's minimum is the answer.
  EXPECT_DOUBLE_EQ(FanCurve({}, CurveSensor::cpu).rpm(60, 1200, 6000), 1200);

  FanCurve single({{60, 2000}}, CurveSensor::cpu);
  for (double t : {0.0, 60.0, 100.0}) EXPECT_DOUBLE_EQ(single.rpm(t, 1000, 6000), 2000);

  // The points are only 0.00001 degrees apart, so the division by their distance must not produce
  // infinity or NaN.
  FanCurve close({{60, 1000}, {60.00001, 2000}}, CurveSensor::cpu);
  EXPECT_TRUE(std::isfinite(close.rpm(60.000005, 0, 6000)));
}

TEST(FanCurve, PrintsPresetsAndNumbers) {
  EXPECT_EQ(FanCurve::quiet().pointsText(), "60:min,80:3500,92:max");
  EXPECT_EQ(FanCurve::balanced().pointsText(), "50:min,70:3500,85:max");
  EXPECT_EQ(FanCurve::performance().pointsText(), "40:2500,60:4500,75:max");
  EXPECT_EQ(FanCurve::quiet().description(), "60:min,80:3500,92:max (cpu)");
  // Whole numbers print without a fraction, and very large ones in exponent form.
  EXPECT_EQ(FanCurve({{72.5, 3500.0}, {1e16, 0.1}}, CurveSensor::max).description(),
            "72.5:3500,1e+16:0.1 (max)");
  for (const FanCurve* preset : {&FanCurve::quiet(), &FanCurve::balanced(), &FanCurve::performance()}) {
    EXPECT_EQ(preset->sensor, CurveSensor::cpu);
    // The points' text leaves out the sensor, so it has to be given again when the text is read
    // back.
    EXPECT_EQ(FanCurve::parsing(preset->pointsText(), CurveSensor::cpu), *preset);
  }
}

TEST(FanCurve, JsonWritesMaximumAsMinusOne) {
  nlohmann::json json = FanCurve::quiet();
  EXPECT_EQ(json["sensor"], "cpu");
  EXPECT_EQ(json["points"][2]["temperature"], 92);
  EXPECT_EQ(json["points"][2]["rpm"], -1);
  EXPECT_EQ(json.get<FanCurve>(), FanCurve::quiet());

  auto stored = nlohmann::json::parse(
      R"({"points":[{"temperature":80,"rpm":-1},{"temperature":60,"rpm":0}],"sensor":"gpu"})");
  FanCurve decoded = stored.get<FanCurve>();
  EXPECT_EQ(decoded.points, (std::vector<CurvePoint>{{80, inf}, {60, 0}}));  // neither sorted nor validated
  EXPECT_EQ(decoded.sensor, CurveSensor::gpu);

  auto badSensor = nlohmann::json::parse(R"({"points":[],"sensor":"fan"})");
  // An unknown sensor name is an error, not a fallback to some default.
  EXPECT_ANY_THROW(badSensor.get<FanCurve>());
}

TEST(CurveSensor, RawValues) {
  EXPECT_EQ(curveSensor("gpu"), CurveSensor::gpu);
  // Sensor names must match in case, unlike the words in a curve's text, where MAX is accepted.
  EXPECT_EQ(curveSensor("GPU"), std::nullopt);
  EXPECT_EQ(rawValue(CurveSensor::max), "max");
}

}  // namespace
}  // namespace ostrel

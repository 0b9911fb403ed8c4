/*
 * Pins down how fan policies turn into JSON, come back from it, describe themselves and are judged
 * valid. Most tests send a policy through PolicyCoding and compare exact text, so a change to the
 * JSON, a description or an error message shows up here. Two helpers turn a thrown error into its
 * message, with an empty string for no error, so tables can hold acceptance and refusal in one
 * column. Decoding and validation are separate steps: a policy can decode without complaint and
 * still be refused by validate().
 */
#include "OstrelKit/Fans/FanPolicy.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "Support/Numbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

using testing::inf;
using testing::nan;

// Catches FanControlError alone, so any other exception escapes and fails the test instead of
// passing as a refusal.
std::string validationText(const FanPolicy& policy) {
  try {
    policy.validate();
    return "";
  } catch (const FanControlError& error) {
    return error.what();
  }
}

// Malformed JSON has to surface as a DecodingError too: an exception of the JSON library itself
// would not be caught here.
std::string decodingText(std::string_view text) {
  try {
    PolicyCoding::decodePolicy(text);
    return "";
  } catch (const PolicyCoding::DecodingError& error) {
    return error.what();
  }
}

TEST(FanPolicy, FixedSpeedsRoundTripWithTheirStrings) {
  struct Row {
    double rpm;
    const char* json;
    const char* description;
    const char* refusal;
  };
  // JSON has no numbers for the infinities and NaN, so these travel as strings. Every row must
  // decode, the refused ones included, because only validation rejects a speed.
  const Row rows[] = {
      {inf, R"({"fixed":{"rpm":"inf"}})", "fixed max", ""},
      {-inf, R"({"fixed":{"rpm":"-inf"}})", "fixed max", "invalid fan speed"},
      {nan, R"({"fixed":{"rpm":"nan"}})", "fixed nan rpm", "invalid fan speed"},
      {0, R"({"fixed":{"rpm":0.0}})", "fixed 0 rpm", ""},
      {2400, R"({"fixed":{"rpm":2400.0}})", "fixed 2400 rpm", ""},
      {2412.5, R"({"fixed":{"rpm":2412.5}})", "fixed 2412.5 rpm", ""},
      {-5, R"({"fixed":{"rpm":-5.0}})", "fixed -5 rpm", "invalid fan speed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    FanPolicy policy = FanPolicy::fixed(row.rpm);
    std::string encoded = PolicyCoding::encode(policy);
    EXPECT_EQ(encoded, row.json);
    FanPolicy decoded = PolicyCoding::decodePolicy(encoded);
    ASSERT_NE(decoded.asFixed(), nullptr);
    double back = decoded.asFixed()->rpm;
    // NaN is unequal to itself, so a plain comparison would fail that row even after a correct
    // round trip.
    EXPECT_TRUE(back == row.rpm || (std::isnan(back) && std::isnan(row.rpm)));
    EXPECT_EQ(policy.description(), row.description);
    EXPECT_EQ(validationText(decoded), row.refusal);
  }
  EXPECT_NE(FanPolicy::fixed(nan), FanPolicy::fixed(nan));
  // A whole number is accepted on the way in, although the encoder writes a decimal point, as in
  // 2400.0.
  EXPECT_EQ(FanPolicy::fixed(3000), PolicyCoding::decodePolicy(R"({"fixed":{"rpm":3000}})"));
}

TEST(FanPolicy, AutoAndCurveRoundTrip) {
  EXPECT_EQ(PolicyCoding::encode(FanPolicy::automatic()), R"({"auto":{}})");
  EXPECT_EQ(FanPolicy::automatic().description(), "auto");
  // Keys that name no policy kind are skipped, as is anything inside the "auto" object.
  EXPECT_TRUE(PolicyCoding::decodePolicy(R"({"auto":{"ignored":1},"other":2})").isAuto());

  FanPolicy curve = FanPolicy::curve(FanCurve::balanced());
  EXPECT_EQ(curve.description(), "curve 50:min,70:3500,85:max (cpu)");
  auto json = nlohmann::json::parse(PolicyCoding::encode(curve));
  EXPECT_EQ(json["curve"]["_0"]["sensor"], "cpu");
  // The maximum is stored in a curve point as -1, not as a string like a fixed speed's infinity;
  // the description shows the same point as 85:max.
  EXPECT_EQ(json["curve"]["_0"]["points"][2]["rpm"], -1);
  EXPECT_EQ(PolicyCoding::decodePolicy(json.dump()), curve);
}

// A description goes into root's log: a curve of many points says how many instead of listing them.
TEST(FanPolicy, ADescriptionStaysShortWhateverTheCurve) {
  std::vector<CurvePoint> points;
  for (int point = 0; point < 8; ++point) points.push_back({40.0 + point, 1000.0 + 100 * point});
  EXPECT_EQ(FanPolicy::curve(FanCurve(points, CurveSensor::gpu)).description(),
            "curve 40:1000,41:1100,42:1200,43:1300,44:1400,45:1500,46:1600,47:1700 (gpu)");
  // Eight points are still listed in full; the ninth switches the description to a count.
  points.push_back({48, 1800});
  EXPECT_EQ(FanPolicy::curve(FanCurve(points, CurveSensor::gpu)).description(), "curve of 9 points (gpu)");
  // Keeps the nine points and appends 1391 copies of 99:5000. Describing a curve does not depend
  // on its being valid.
  points.resize(1400, {99, 5000});
  EXPECT_EQ(FanPolicy::curve(FanCurve(points, CurveSensor::cpu)).description(), "curve of 1400 points (cpu)");
}

TEST(FanPolicy, DecodingRefusesEveryOtherShape) {
  struct Row {
    const char* json;
    const char* text;
  };
  // Only known kinds are counted, so two of them, none, and an unknown one alone all give the same
  // message. A null text leaves the wording open but still demands an error; 1e400 is there
  // because it overflows a double.
  const Row rows[] = {
      {R"({"auto":{},"fixed":{"rpm":1}})", "Invalid number of keys found, expected one."},
      {R"({})", "Invalid number of keys found, expected one."},
      {R"({"manual":{}})", "Invalid number of keys found, expected one."},
      {R"({"fixed":{}})", "No value associated with key \"rpm\"."},
      {R"({"fixed":{"rpm":"fast"}})", "Expected to decode Double but found \"fast\" instead."},
      {R"({"fixed":{"rpm":1e400}})", nullptr},
      {R"({"fixed":3000})", "Expected an object under \"fixed\"."},
      {R"({"auto":true})", "Expected an object under \"auto\"."},
      {R"({"curve":{}})", "No value associated with key \"_0\"."},
      {R"({"curve":{"_0":{"points":[],"sensor":"fan"}}})",
       "Cannot initialize CurveSensor from invalid value \"fan\""},
      {R"({"curve":{"_0":{"points":[{"temperature":60}],"sensor":"cpu"}}})",
       "No value associated with key \"rpm\"."},
      {R"([1,2])", "Expected to decode a policy object but found array."},
      {R"({"fixed":)", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    std::string text = decodingText(row.json);
    EXPECT_FALSE(text.empty());
    if (row.text != nullptr) {
      EXPECT_EQ(text, row.text);
    }
  }
}

TEST(FanPolicy, CurvesDecodeAsStoredAndFailOnlyAtValidation) {
  FanPolicy unsorted = PolicyCoding::decodePolicy(
      R"({"curve":{"_0":{"points":[{"temperature":80,"rpm":3000},{"temperature":60,"rpm":0}],"sensor":"gpu"}}})");
  // The message lists the points in stored order, 80 before 60, which shows that decoding did not
  // sort them. A speed of 0 is printed as min.
  EXPECT_EQ(validationText(unsorted),
            "invalid curve point '80:3000,60:min' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)");
  FanPolicy empty = PolicyCoding::decodePolicy(R"({"curve":{"_0":{"points":[],"sensor":"max"}}})");
  EXPECT_EQ(validationText(empty),
            "invalid curve point 'empty' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)");
}

TEST(FanPolicy, PolicyMapUsesDecimalFanKeys) {
  // Fan 12 tells decimal keys from hexadecimal ones, which single digits could not. Encoding takes
  // integer ids, while the decoded map is looked up by the string keys.
  FanPolicyMap policies{
      {0, FanPolicy::fixed(3000)}, {1, FanPolicy::curve(FanCurve::quiet())}, {12, FanPolicy::fixed(inf)}};
  std::string encoded = PolicyCoding::encode(policies);
  auto json = nlohmann::json::parse(encoded);
  EXPECT_EQ(json.size(), 3u);
  EXPECT_TRUE(json.contains("0") && json.contains("1") && json.contains("12"));
  auto decoded = PolicyCoding::decodePolicies(encoded);
  EXPECT_EQ(decoded.at("12"), FanPolicy::fixed(inf));
  EXPECT_EQ(decoded.at("1"), FanPolicy::curve(FanCurve::quiet()));
  EXPECT_THROW(PolicyCoding::decodePolicies("[]"), PolicyCoding::DecodingError);
  // One bad entry refuses the whole map; the valid policy for fan 0 is not returned on its own.
  EXPECT_THROW(PolicyCoding::decodePolicies(R"({"0":{"fixed":{"rpm":1}},"1":{"bogus":{}}})"),
               PolicyCoding::DecodingError);
}

// An unavailable helper adds a second line of advice to the reason, whereas a helper's own message
// passes through unchanged.
TEST(FanControlError, DescribesEveryCase) {
  EXPECT_STREQ(FanControlError::noSuchFan(10).what(), "no fan with id 10");
  EXPECT_STREQ(FanControlError::helperUnavailable("no answer within 3 s").what(),
               "helper unavailable: no answer within 3 s\nInstall it on Ostrel's Fans page (Allow…)");
  EXPECT_STREQ(FanControlError::helper("cancelled by user").what(), "cancelled by user");
  EXPECT_EQ(FanControlError::noSuchFan(3).fan(), 3);
}

}  // namespace
}  // namespace ostrel

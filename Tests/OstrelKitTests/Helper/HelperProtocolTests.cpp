/*
 * Checks the wire format spoken between app and daemon, and the version order both rely on.
 * Requests, replies and notices are encoded to JSON text and decoded again, and the result must
 * equal what went in. A few exact strings are compared as well, because a round trip alone would
 * still pass if both sides changed a key together. Malformed text must throw rather than yield a
 * half-filled message. No test shares state with another.
 */
#include "OstrelKit/Fans/FanCurve.h"
#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "OstrelKit/Helper/OstrelVersion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ostrel {
namespace {

TEST(OstrelVersion, OrdersDigitRunsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Leading zeros carry no weight, so 1.01 equals 1.1, and a missing part sorts first, so 1.1
  // comes before 1.1.1. The twenty nines exceed what 64 bits hold, so a digit run must be compared
  // without overflowing.
  for (auto [a, b, order] :
       {Case{"1.1.10", "1.1.9", 1}, Case{"1.1.13", "1.1.13", 0}, Case{"1.2", "1.1.13", 1},
        Case{"1.1", "1.1.1", -1}, Case{"1.01", "1.1", 0}, Case{"2.0", "10.0", -1},
        Case{"1.0b2", "1.0b10", -1}, Case{"99999999999999999999.0", "2.0", 1}}) {
    EXPECT_EQ(OstrelVersion::compare(a, b), order) << a << " vs " << b;
    // Swapping the arguments must flip the sign; a tie stays 0.
    EXPECT_EQ(OstrelVersion::compare(b, a), -order) << b << " vs " << a;
  }
}

TEST(HelperConstants, VersionCarriesTheProtocol) {
  EXPECT_EQ(HelperConstants::version(), "1/" + std::string(OstrelVersion::string));
}

TEST(HelperProtocol, RequestsAndRepliesSurviveTheTrip) {
  using namespace HelperProtocol;
  // The second request carries a negative fan and a policy that is itself JSON, so its quotes must
  // be escaped and restored unchanged.
  for (const Request& request :
       {Request{.id = 1, .call = Call::version},
        Request{.id = 2, .call = Call::setPolicy, .fan = -1, .policy = R"({"fixed":{"rpm":"inf"}})"},
        Request{.id = 3, .call = Call::policies}}) {
    EXPECT_EQ(decodeRequest(encode(request)), request);
  }
  for (const Reply& reply :
       {Reply{.id = 1, .text = "1/1.1.13"}, Reply{.id = 2}, Reply{.id = 3, .error = "malformed"}}) {
    EXPECT_EQ(decodeReply(encode(reply)), reply);
  }
  // Pins the literal call name and key names, which a peer built separately has to match.
  EXPECT_EQ(encode(Request{.id = 4, .call = Call::setPolicy, .fan = 0, .policy = "{}"}),
            R"({"call":"setPolicyWithFan:policy:reply:","fan":0,"id":4,"policy":"{}"})");
}

// The failsafe travels beside the policies' text, under a key of its own: a reply without it reads
// as before, and the policies' text stays a plain policy map an older app can read.
TEST(HelperProtocol, TheFailsafeTravelsBesideThePolicies) {
  using namespace HelperProtocol;
  Reply held{.id = 3, .text = "{}", .failsafe = Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 12.5}};
  // Whole numbers are written as doubles, 110 as 110.0, and the keys come out in alphabetical
  // order.
  EXPECT_EQ(encode(held), R"({"failsafe":{"ceiling":110.0,"coolDown":60.0,"cooled":12.5,"resumeBelow":100.0},"id":3,"reply":"{}"})");
  EXPECT_EQ(decodeReply(encode(held)), held);
  EXPECT_EQ(decodeReply(R"({"id":3,"reply":"{}"})").failsafe, std::nullopt);
  // In turn: a failsafe that is not an object, a cooled that is text, and a cooled left out. A
  // failsafe that is present must be complete; it is not dropped silently.
  for (const char* message : {R"({"failsafe":1,"id":3,"reply":"{}"})",
                              R"({"failsafe":{"ceiling":110,"coolDown":60,"cooled":"x","resumeBelow":100},"id":3,"reply":"{}"})",
                              R"({"failsafe":{"ceiling":110,"coolDown":60,"resumeBelow":100},"id":3,"reply":"{}"})"}) {
    EXPECT_THROW(decodeReply(message), Malformed) << message;
  }
}

// The daemon tells every caller when its failsafe begins and ends, in a notice of id 0 that a
// reply is never taken for.
TEST(HelperProtocol, TheHoldsBeginningAndEndAreNotices) {
  using namespace HelperProtocol;
  EXPECT_EQ(encode(Notice{.hold = true}), R"({"hold":true,"id":0})");
  for (bool held : {true, false}) {
    auto notice = noticeIn(encode(Notice{.hold = held}));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->hold, held);
    EXPECT_FALSE(notice->checking);
    EXPECT_FALSE(notice->refused);
  }
  // A hold of the wrong type yields no notice instead of an exception.
  EXPECT_FALSE(noticeIn(R"({"hold":"yes","id":0})"));
}

// A curve of the most points the app sends fits in a request the daemon reads, however long its
// numbers are written.
TEST(HelperProtocol, TheLargestCurveFitsInARequest) {
  std::vector<CurvePoint> points;
  for (std::size_t point = 0; point < FanCurve::mostPoints; ++point) {
    // The factor falls from mostPoints to 1, so the negative temperatures rise from point to point
    // and stay distinct. Signs, seventeen digits and three-digit exponents make each number long
    // to write.
    points.push_back({.temperature = -1.2345678901234567e-100 * static_cast<double>(FanCurve::mostPoints - point),
                      .rpm = 1.2345678901234567e+300});
  }
  // The id and fan are the longest their integer types can print, so the envelope is near its
  // largest too.
  const auto request = HelperProtocol::encode(HelperProtocol::Request{
      .id = UINT64_MAX,
      .call = HelperProtocol::Call::setPolicy,
      .fan = INT64_MIN,
      .policy = PolicyCoding::encode(FanPolicy::curve(FanCurve(points, CurveSensor::cpu)))});
  EXPECT_LE(request.size(), HelperProtocol::largestRequest);
}

TEST(HelperProtocol, MalformedRequestsAreRefusedWithAReason) {
  using namespace HelperProtocol;
  // Each message breaks one rule: not JSON, not an object, id missing or negative, call missing or
  // unknown, fan missing, fractional or too large for a signed 64-bit integer, and policy given as
  // an object instead of text.
  for (const char* message :
       {"not json", "[1]", R"({"call":"versionWithReply:"})", R"({"id":-1,"call":"versionWithReply:"})",
        R"({"id":1})", R"({"id":1,"call":"launchRockets:"})",
        R"({"id":1,"call":"setPolicyWithFan:policy:reply:","policy":"{}"})",
        R"({"id":1,"call":"setPolicyWithFan:policy:reply:","fan":1.5,"policy":"{}"})",
        R"({"id":1,"call":"setPolicyWithFan:policy:reply:","fan":18446744073709551615,"policy":"{}"})",
        R"({"id":1,"call":"setPolicyWithFan:policy:reply:","fan":0,"policy":{}})"}) {
    EXPECT_THROW(decodeRequest(message), Malformed) << message;
  }
  // The id can be read even when the call is unknown and decodeRequest would throw, so a refusal
  // can still be matched to its request.
  EXPECT_EQ(idOf(R"({"id":5,"call":"x"})"), 5u);
  EXPECT_EQ(idOf("nonsense"), std::nullopt);
}

}  // namespace
}  // namespace ostrel

#include "OstrelHelper/LogThrottle.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Clock = LogThrottle::Clock;
using Lines = std::vector<std::string>;

// The throttle over a clock the test moves by hand.
struct Throttled {
  Clock::time_point now{};
  LogThrottle throttle{{.window = 60s, .lines = 3}, [this] { return now; }};

  int admitted(const std::string& subject, int lines) {
    int count = 0;
    for (int i = 0; i < lines; ++i) count += throttle.admit(subject) ? 1 : 0;
    return count;
  }
};

// A user refused a thousand times in a minute leaves three lines, and one more when the minute
// is over that says how many were left out; another user's lines are counted apart.
TEST(LogThrottle, AFewLinesPerSubjectAWindowThenHowManyWereLeftOut) {
  Throttled t;
  EXPECT_EQ(t.admitted("refusals of uid 1000", 1000), 3);
  EXPECT_EQ(t.admitted("refusals of uid 1001", 2), 2);
  EXPECT_EQ(t.throttle.nextEnd(), Clock::time_point{} + 60s) << "only the window that left lines out";

  t.now += 59s;
  EXPECT_EQ(t.throttle.ended(), Lines{});
  t.now += 1s;
  EXPECT_EQ(t.throttle.ended(), Lines{"997 more refusals of uid 1000 left out"});
  EXPECT_EQ(t.throttle.ended(), Lines{}) << "said once";
  EXPECT_EQ(t.throttle.nextEnd(), std::nullopt);

  // A new window, a new share.
  EXPECT_EQ(t.admitted("refusals of uid 1000", 4), 3);
}

// A line that comes after its window is over starts a new one; what the old one left out is
// still said, and what windows still open left out is said when the log ends.
TEST(LogThrottle, NothingLeftOutGoesUnsaid) {
  Throttled t;
  t.admitted("refusals of uid 1000", 5);
  t.now += 61s;
  EXPECT_TRUE(t.throttle.admit("refusals of uid 1000"));
  EXPECT_EQ(t.throttle.nextEnd(), t.now) << "due at once";
  t.admitted("closed connections of uid 1000", 4);
  EXPECT_EQ(t.throttle.ended(), Lines{"2 more refusals of uid 1000 left out"});

  EXPECT_EQ(t.throttle.flush(), Lines{"1 more closed connections of uid 1000 left out"});
  EXPECT_EQ(t.throttle.flush(), Lines{});
}

}  // namespace
}  // namespace ostrel

#include "OstrelHelper/ProgramChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace ostrel {
namespace {

// Checks are taken in turn between users, one of a user's at a time: while one user's checks take
// long, another user's check runs at once on the other thread, and the first user's next check
// waits for its first. Each wait is bounded only to end a hang.
TEST(ProgramChecks, OneUsersLongChecksHoldUpOnlyItsOwn) {
  constexpr auto bound = std::chrono::seconds(60);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> firstBegun;
  std::atomic<bool> secondBegun = false;
  std::promise<void> secondRan;
  auto secondDone = secondRan.get_future();
  std::promise<void> otherRan;
  auto otherDone = otherRan.get_future();
  {
    ProgramChecks checks(2);
    checks.add(1000, [&] {
      firstBegun.set_value();
      released.wait();
    });
    ASSERT_EQ(firstBegun.get_future().wait_for(bound), std::future_status::ready);
    checks.add(1000, [&] {
      secondBegun = true;
      released.wait();
      secondRan.set_value();
    });
    checks.add(1001, [&] { otherRan.set_value(); });
    EXPECT_EQ(otherDone.wait_for(bound), std::future_status::ready) << "another user's check waited";
    EXPECT_FALSE(secondBegun) << "a user's second check ran beside its first";
    release.set_value();
    EXPECT_EQ(secondDone.wait_for(bound), std::future_status::ready) << "the user's second check never ran";
  }
}

}  // namespace
}  // namespace ostrel

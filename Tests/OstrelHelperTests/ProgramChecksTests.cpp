#include "OstrelHelper/ProgramChecks.h"

#include "OstrelHelperTests/MovedClock.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

constexpr auto bound = std::chrono::seconds(60);  // ends a hang, never a measure

// A check whose first slice waits until the test lets it go on, so that the test arranges what is
// queued while it runs.
struct Gate {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  void pass() {
    entered.set_value();
    released.wait();
  }
  bool reached() { return entered.get_future().wait_for(bound) == std::future_status::ready; }
  // A check of one slice that passes the gate.
  ProgramChecks::Check check() {
    return [this] {
      pass();
      return false;
    };
  }
};

// Slices of checks that record their names in the order they ran.
class Slices {
 public:
  // A check of `count` slices named `name`1, `name`2, ...; the first passes `gate` when given.
  ProgramChecks::Check check(const std::string& name, int count, Gate* gate = nullptr) {
    return [this, name, count, gate, done = 0]() mutable {
      if (gate != nullptr && done == 0) gate->pass();
      ++done;
      std::lock_guard lock(mutex_);
      ran_.push_back(name + std::to_string(done));
      if (ran_.size() == expected_) finished_.set_value();
      return done < count;
    };
  }
  // The slices' names in order so far.
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  // The slices' names in order, once `count` of them have run (asked once).
  std::vector<std::string> order(std::size_t count) {
    auto finished = [&] {
      std::lock_guard lock(mutex_);
      expected_ = count;
      if (ran_.size() >= count) finished_.set_value();
      return finished_.get_future();
    }();
    EXPECT_EQ(finished.wait_for(bound), std::future_status::ready) << "the slices never all ran";
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> ran_;
  std::size_t expected_ = 0;
  std::promise<void> finished_;
};

// Checks are taken in turn between users, one of a user's at a time: while one user's checks take
// long, another user's check runs at once on the other thread, and the first user's next check
// waits for its first.
TEST(ProgramChecks, OneUsersLongChecksHoldUpOnlyItsOwn) {
  Gate first;
  std::atomic<bool> secondBegun = false;
  std::promise<void> secondRan;
  auto secondDone = secondRan.get_future();
  std::promise<void> otherRan;
  auto otherDone = otherRan.get_future();
  {
    ProgramChecks checks({.threads = 2}, {});
    checks.add(1000, [&] {
      first.pass();
      return false;
    });
    ASSERT_TRUE(first.reached());
    checks.add(1000, [&] {
      secondBegun = true;
      secondRan.set_value();
      return false;
    });
    checks.add(1001, [&] {
      otherRan.set_value();
      return false;
    });
    EXPECT_EQ(otherDone.wait_for(bound), std::future_status::ready) << "another user's check waited";
    EXPECT_FALSE(secondBegun) << "a user's second check ran beside its first";
    first.release.set_value();
    EXPECT_EQ(secondDone.wait_for(bound), std::future_status::ready) << "the user's second check never ran";
  }
}

// On one thread the order is the rules' alone. While a check of user 1000 runs its first slice,
// user 1001's check of two slices, 1000's second check and root's check of two slices arrive:
// root's go first, though it came last; then the users take turns a slice each, and 1000's second
// check waits for its first to end, though 1001 has nothing left.
TEST(ProgramChecks, RootFirstThenUsersInTurnASliceEach) {
  Slices slices;
  Gate gate;
  ProgramChecks checks({.threads = 1}, {});
  checks.add(1000, slices.check("a", 3, &gate));
  ASSERT_TRUE(gate.reached());
  checks.add(1001, slices.check("b", 2));
  checks.add(1000, slices.check("c", 1));
  checks.add(0, slices.check("root", 2));
  gate.release.set_value();
  EXPECT_EQ(slices.order(8), (std::vector<std::string>{"a1", "root1", "root2", "b1", "a2", "b2", "a3", "c1"}));
}

// A check given up is dropped with what it holds: one still waiting at once, before cancel
// returns, and never run; one whose slice runs when its slice ends, never run again. Either way
// its user's next check takes its turn.
TEST(ProgramChecks, AGivenUpCheckIsDroppedWithWhatItHolds) {
  Slices slices;
  Gate gate;
  ProgramChecks checks({.threads = 1}, {});
  auto running = std::make_shared<int>(0);
  std::weak_ptr<int> runningHeld = running;
  const auto first = checks.add(1000, [check = slices.check("running", 3, &gate), running]() mutable { return check(); });
  running.reset();
  ASSERT_TRUE(gate.reached());

  auto waiting = std::make_shared<int>(0);
  std::weak_ptr<int> waitingHeld = waiting;
  const auto second = checks.add(1001, [check = slices.check("waiting", 1), waiting]() mutable { return check(); });
  waiting.reset();
  checks.cancel(second);
  EXPECT_TRUE(waitingHeld.expired()) << "a waiting check was still held after cancel returned";

  checks.cancel(first);
  checks.add(1000, slices.check("next", 1));
  gate.release.set_value();
  EXPECT_EQ(slices.order(2), (std::vector<std::string>{"running1", "next1"}));
  EXPECT_TRUE(runningHeld.expired()) << "the running check was kept after its slice";
  checks.cancel(first);  // a ticket that is gone is ignored
}

// A check of one slice that says it ran.
struct Runs {
  std::promise<void> ran;
  std::future<void> done = ran.get_future();

  ProgramChecks::Check check() {
    return [this] {
      ran.set_value();
      return false;
    };
  }
  bool happened() { return done.wait_for(bound) == std::future_status::ready; }
};

// The checks a ProgramChecks told of their end, in order.
class Told {
 public:
  ProgramChecks::Finished finished() {
    return [this](ProgramChecks::Ticket ticket) {
      std::lock_guard lock(mutex_);
      tickets_.push_back(ticket);
    };
  }
  std::vector<ProgramChecks::Ticket> tickets() {
    std::lock_guard lock(mutex_);
    return tickets_;
  }

 private:
  std::mutex mutex_;
  std::vector<ProgramChecks::Ticket> tickets_;
};

std::vector<std::pair<ProgramChecks::Ticket, ProgramChecks::Ending>> given(
    const std::vector<ProgramChecks::GivenUp>& up) {
  std::vector<std::pair<ProgramChecks::Ticket, ProgramChecks::Ending>> pairs;
  for (const auto& check : up) pairs.emplace_back(check.ticket, check.why);
  return pairs;
}

// A slice that waits in the kernel (here on the test) holds its thread. Once it has run for
// `held`, by the clock given, the thread is set aside and another takes its place: root's check,
// queued behind it, runs at once. The held check is not given up before its limit; when its slice
// returns, it goes on where it left off and tells of its end.
TEST(ProgramChecks, AThreadHeldByASliceIsSetAsideAndReplaced) {
  testing::MovedClock moved;
  Told told;
  Slices slices;
  Gate gate;
  Runs rootRuns;
  ProgramChecks checks({.threads = 1, .held = std::chrono::seconds(1)}, told.finished(), moved.clock());
  const auto held = checks.add(1000, slices.check("held", 2, &gate));
  ASSERT_TRUE(gate.reached());
  const auto root = checks.add(0, rootRuns.check());
  moved.advance(std::chrono::seconds(1));
  EXPECT_TRUE(checks.watch().empty()) << "a check was given up before its limit";
  EXPECT_TRUE(rootRuns.happened()) << "root's check waited for the held thread";
  gate.release.set_value();
  EXPECT_EQ(slices.order(2), (std::vector<std::string>{"held1", "held2"}));
  EXPECT_TRUE(testing::eventually([&] { return checks.idle(); }));
  EXPECT_EQ(told.tickets(), (std::vector<ProgramChecks::Ticket>{root, held}));
}

// Users whose last slice held its thread (a program served slowly) wait for the users whose slices
// are quick: a user that just arrived goes before two slow ones, though the turns would come to
// them first; once their slices are quick again they take their turns as before.
TEST(ProgramChecks, UsersWhoseSlicesHeldTheirThreadGoAfterTheOthers) {
  testing::MovedClock moved;
  Slices slices;
  Gate slowB;
  Gate slowA;
  Gate busy;
  ProgramChecks checks({.threads = 1, .held = std::chrono::seconds(1)}, {}, moved.clock());
  checks.add(1002, slices.check("b", 2, &slowB));
  ASSERT_TRUE(slowB.reached());
  moved.advance(std::chrono::seconds(1));
  checks.watch();  // set aside: another thread serves
  checks.add(1001, slices.check("a", 2, &slowA));
  ASSERT_TRUE(slowA.reached());
  moved.advance(std::chrono::seconds(1));
  checks.watch();
  checks.add(1004, slices.check("busy", 1, &busy));
  ASSERT_TRUE(busy.reached());
  slowA.release.set_value();
  slowB.release.set_value();
  // Both slow slices end; their checks wait for their next turn.
  ASSERT_TRUE(testing::eventually([&] { return slices.ran().size() == 2; }));
  checks.add(1003, slices.check("c", 1));
  busy.release.set_value();
  const auto order = slices.order(6);
  EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
            (std::vector<std::string>{"busy1", "c1", "a2", "b2"}));
}

// A check whose slices have run for `longest` in all is given up, and tells nobody of its end: its
// user's next check takes its turn at once, while the slice given up waits on. A user with
// `stuckPerUser` such slices still waiting is held there: its queued checks are given up too, while
// another user's check runs; once the slices end, nothing of the user's is held any more.
TEST(ProgramChecks, ChecksPastTheirLimitAreGivenUpAndTheirUserHeldAtItsBound) {
  using Ending = ProgramChecks::Ending;
  testing::MovedClock moved;
  Told told;
  Gate first;
  Gate second;
  Runs otherRuns;
  ProgramChecks checks({.threads = 1, .longest = std::chrono::seconds(20), .stuckPerUser = 2},
                       told.finished(), moved.clock());
  const auto one = checks.add(1000, first.check());
  ASSERT_TRUE(first.reached());
  const auto two = checks.add(1000, second.check());
  moved.advance(std::chrono::seconds(20));
  EXPECT_EQ(given(checks.watch()),
            (std::vector<std::pair<ProgramChecks::Ticket, Ending>>{{one, Ending::overdue}}));
  EXPECT_EQ(checks.stuck(1000), 1u);
  ASSERT_TRUE(second.reached()) << "the user's next check did not take its turn";

  const auto three = checks.add(1000, [] { return false; });
  const auto other = checks.add(1001, otherRuns.check());
  moved.advance(std::chrono::seconds(20));
  EXPECT_EQ(given(checks.watch()), (std::vector<std::pair<ProgramChecks::Ticket, Ending>>{
                                       {two, Ending::overdue}, {three, Ending::userStuck}}));
  EXPECT_EQ(checks.stuck(1000), 2u);
  EXPECT_TRUE(otherRuns.happened()) << "another user's check did not run";

  first.release.set_value();
  second.release.set_value();
  EXPECT_TRUE(testing::eventually([&] { return checks.stuck(1000) == 0; })) << "the stuck slices never ended";
  EXPECT_EQ(told.tickets(), std::vector<ProgramChecks::Ticket>{other});
}

}  // namespace
}  // namespace ostrel

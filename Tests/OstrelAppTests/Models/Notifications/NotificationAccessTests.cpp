/*
 * Drives NotificationAccess against a fake centre that queues its replies instead of giving them.
 * A test sets the centre's answers, calls refresh or request, then delivers the queue and checks
 * the resulting state. This makes the time between question and answer visible, including
 * overlapping requests and late replies.
 */
#include "OstrelApp/Models/Notifications/NotificationAccess.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace ostrel {
namespace {

using Center = NotificationAccess::Center;

// A centre whose answers wait until the test delivers them, in any order.
struct FakeCenter : Center {
  Settings current{Authorization::notDetermined, true};
  std::optional<std::string> requestFailure;
  std::vector<std::function<void()>> pending;
  int requests = 0;
  void requestAuthorization(std::function<void(std::optional<std::string>)> reply) override {
    ++requests;
    // Reads requestFailure on delivery, not when asked, unlike settings below.
    pending.push_back([this, reply] { reply(requestFailure); });
  }
  void settings(std::function<void(Settings)> reply) override {
    // Copied when asked, so two waiting refreshes can carry different answers even though current
    // has changed since.
    Settings answer = current;
    pending.push_back([reply, answer] { reply(answer); });
  }
  bool openSettings() override { return false; }
  void deliverAll() {
    while (!pending.empty()) {
      // Taken out of the queue before it runs, since a reply may ask the centre again and grow the
      // vector. The loop then delivers that answer too.
      auto next = pending.front();
      pending.erase(pending.begin());
      next();
    }
  }
};

// Runs the work on the spot, so the state can be checked as soon as a reply is delivered.
auto immediately = [](std::function<void()> work) { work(); };

TEST(NotificationAccess, StatesFollowTheCentresSettings) {
  using A = Center::Authorization;
  using S = NotificationAccess::State;
  EXPECT_EQ(NotificationAccess::stateOf({A::notDetermined, true}), S::notRequested);
  EXPECT_EQ(NotificationAccess::stateOf({A::denied, true}), S::denied);
  EXPECT_EQ(NotificationAccess::stateOf({A::authorized, true}), S::allowed);
  EXPECT_EQ(NotificationAccess::stateOf({A::authorized, false}), S::bannersDisabled);
  // Provisional counts as bannersDisabled even with the second setting true; only authorized with
  // true is allowed.
  EXPECT_EQ(NotificationAccess::stateOf({A::provisional, true}), S::bannersDisabled);
  EXPECT_EQ(NotificationAccess::stateOf({A::unavailable, true}), S::unavailable);
  EXPECT_EQ(NotificationAccess::stateOf({A::other, true}), S::unknown);
}

TEST(NotificationAccess, ADeniedUserIsAskedAgainAndStaysDenied) {
  FakeCenter center;
  center.current.authorization = Center::Authorization::denied;
  NotificationAccess access(center, true, immediately);
  access.refresh();
  center.deliverAll();
  EXPECT_EQ(access.state(), NotificationAccess::State::denied);
  // A known denial doesn't stop the request from reaching the centre, which the count of 1 below
  // confirms.
  access.request();
  access.request();  // ignored while the first waits
  EXPECT_TRUE(access.requesting());
  center.deliverAll();
  EXPECT_EQ(center.requests, 1);
  EXPECT_FALSE(access.requesting());
  EXPECT_EQ(access.state(), NotificationAccess::State::denied);
}

TEST(NotificationAccess, OnlyTheLastRefreshCounts) {
  FakeCenter center;
  NotificationAccess access(center, true, immediately);
  center.current.authorization = Center::Authorization::denied;
  access.refresh();
  center.current.authorization = Center::Authorization::authorized;
  access.refresh();
  // Answers arrive in reverse order.
  auto first = center.pending[0];
  auto second = center.pending[1];
  // The newer answer, authorized, lands first; the older denied one must then be dropped.
  // deliverAll would run them in the order asked and miss this.
  second();
  first();
  EXPECT_EQ(access.state(), NotificationAccess::State::allowed);
}

TEST(NotificationAccess, ErrorStaysUntilNotificationsAreAllowed) {
  FakeCenter center;
  center.requestFailure = "The notification service is not running";
  NotificationAccess access(center, true, immediately);
  access.request();
  center.deliverAll();
  EXPECT_EQ(access.error(), "The notification service is not running");
  // Provisional is enough to clear the error, although it maps to bannersDisabled rather than
  // allowed.
  center.current.authorization = Center::Authorization::provisional;
  access.refresh();
  center.deliverAll();
  EXPECT_FALSE(access.error().has_value());
}

TEST(NotificationAccess, WithoutABundleNothingIsAsked) {
  FakeCenter center;
  // With false here, neither call may reach the centre, so the state is unavailable without any
  // reply.
  NotificationAccess access(center, false, immediately);
  access.request();
  access.refresh();
  EXPECT_EQ(access.state(), NotificationAccess::State::unavailable);
  EXPECT_TRUE(center.pending.empty());
}

}  // namespace
}  // namespace ostrel

#include "OstrelApp/Widgets/Shell/DesktopNotificationCenter.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A desktop without a session bus (or without a notification service on it) cannot show
// notifications at all: the settings page says so instead of checking for ever.
TEST(DesktopNotificationCenter, WithoutANotificationServiceNotificationsAreUnavailable) {
  auto bus = QDBusConnection::connectToBus("unix:path=/nonexistent/ostrel-test-bus", "ostrel-no-bus");
  ASSERT_FALSE(bus.isConnected());
  DesktopNotificationCenter center(bus);
  NotificationAccess access(center, true, [](std::function<void()> work) { work(); });
  access.refresh();
  EXPECT_EQ(access.state(), NotificationAccess::State::unavailable);
  access.request();
  EXPECT_FALSE(access.requesting());
  EXPECT_FALSE(access.error().has_value());
  EXPECT_EQ(access.state(), NotificationAccess::State::unavailable);
  QDBusConnection::disconnectFromBus("ostrel-no-bus");
}

}  // namespace
}  // namespace ostrel

/*
 * Follows a notification from its posting to the click on it, over a private bus with a fake
 * notification service. The notifier's Notify calls reach the fake, which records them and answers
 * with an id; the test then sends ActionInvoked with such an id and turns the event loop until the
 * click handler has run. The ids tie the two halves together: they decide which posted values a
 * click hands back and which notification a later post replaces.
 */
#include "OstrelApp/Widgets/Shell/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "QtEnvironment.h"

namespace ostrel {
namespace {

// Serves both as the bus name and as the interface name of the signal.
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A desktop's notification service as the freedesktop specification describes it: Notify hands
// out increasing ids and remembers what it was asked; the test then "clicks" a notification by
// emitting ActionInvoked as the service would.
class FakeNotificationService : public QDBusVirtualObject {
 public:
  struct Shown {
    unsigned replaces = 0;
    QString summary;
    QStringList actions;
  };
  std::vector<Shown> shown;

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
        "direction=\"in\"/>"
        "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" "
        "direction=\"in\"/>"
        "<arg type=\"u\" direction=\"out\"/></method>"
        "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QStringLiteral("Notify")) return false;
    const auto arguments = message.arguments();
    // Notify's arguments by position: 1 is the id to replace (0 for none), 3 the summary and 5 the
    // actions.
    shown.push_back(
        {arguments.value(1).toUInt(), arguments.value(3).toString(), arguments.value(5).toStringList()});
    // The entry is already added, so the first id is 1 + 40 = 41, then 42 and 43. A replacing call
    // gets a new id too, which lets the test tell a click on the old notification from one on the
    // new. The cast matters: the reply must carry a 32-bit unsigned value, the type "u" declared
    // above.
    connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(shown.size() + 40))));
    return true;
  }

  static void click(QDBusConnection& connection, uint id) {
    auto signal =
        QDBusMessage::createSignal(notificationsPath, notificationsService, QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    connection.send(signal);
  }
};

TEST(DesktopNotifier, AClickHandsBackWhatWasPostedWithTheNotification) {
  testing::PrivateBus bus;
  QDBusConnection serviceSide = bus.connect(QStringLiteral("notification-service"));
  // The service answers on a thread of its own, as another program would while the notifier waits.
  QThread serviceThread;
  FakeNotificationService fake;
  fake.moveToThread(&serviceThread);
  serviceThread.start();
  ASSERT_TRUE(serviceSide.registerVirtualObject(notificationsPath, &fake));
  ASSERT_TRUE(serviceSide.registerService(notificationsService));

  DesktopNotifier notifier(bus.connect(QStringLiteral("notifier")));
  std::vector<Notifier::UserInfo> clicks;
  notifier.onClick = [&](const Notifier::UserInfo& userInfo) { clicks.push_back(userInfo); };
  notifier.post("ostrel.slowdown.cpu:node", "node has been busy for 10 minutes", "It is using 2.5 cores.",
                {{"program", "node"}});
  notifier.post("ostrel.hot", "Your Mac is hot", "CPU 95°C");
  // No event loop turns between the posts and this check, so it relies on post returning only
  // after the service has recorded the call.
  ASSERT_EQ(fake.shown.size(), 2u);
  // Actions come in pairs of key and label: here the key that click sends, with an empty label.
  EXPECT_EQ(fake.shown[0].actions, (QStringList{QStringLiteral("default"), QString()}))
      << "a click is an action";
  EXPECT_EQ(fake.shown[0].summary, QStringLiteral("node has been busy for 10 minutes"));

  FakeNotificationService::click(serviceSide, 41);
  ASSERT_TRUE(testing::runUntil([&] { return clicks.size() == 1; }));
  EXPECT_EQ(clicks[0], (Notifier::UserInfo{{"program", "node"}}));
  FakeNotificationService::click(serviceSide, 42);
  ASSERT_TRUE(testing::runUntil([&] { return clicks.size() == 2; }));
  EXPECT_TRUE(clicks[1].empty()) << "posted without values, clicked without values";

  notifier.post("ostrel.slowdown.cpu:node", "node has been busy for 10 minutes", "Again.",
                {{"program", "node"}});
  ASSERT_EQ(fake.shown.size(), 3u);
  EXPECT_EQ(fake.shown[2].replaces, 41u) << "the same identifier replaces the earlier notification";
  // Three clicks, of which one may count: 41 was replaced by 43, and 99 was never handed out. If
  // 41 counted as well, the wait would end at it, and the click on 43 would bring the total to 4
  // during the extra 300 ms.
  FakeNotificationService::click(serviceSide, 41);
  FakeNotificationService::click(serviceSide, 99);
  FakeNotificationService::click(serviceSide, 43);
  ASSERT_TRUE(testing::runUntil([&] { return clicks.size() == 3; }));
  testing::runUntil([] { return false; }, 300);  // a later click would arrive by now
  EXPECT_EQ(clicks.size(), 3u) << "a replaced or unknown notification is no click of ours";
  // The object leaves the bus first, so that no new call reaches it; the thread must then have
  // ended before it and the fake are destroyed at the end of the test.
  serviceSide.unregisterObject(notificationsPath);
  serviceThread.quit();
  serviceThread.wait();
}

}  // namespace
}  // namespace ostrel

/*
 * Checks how files are shown to the user, over a private bus instead of the real desktop. One test
 * puts a fake file manager on that bus and reads back the URIs it was sent; the other gives the
 * viewer no bus, so that its requests reach a callback that records each URL and whose return
 * value says whether the opening worked.
 */
#include "OstrelApp/Widgets/Shell/DesktopFileViewer.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "QtEnvironment.h"

namespace ostrel {
namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString path = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager as the freedesktop FileManager1 interface describes it: ShowItems opens a window
// with the items (file URIs) selected; it remembers what it was asked.
class FakeFileManager : public QDBusVirtualObject {
 public:
  std::vector<QStringList> shown;

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.FileManager1\">"
        "<method name=\"ShowItems\"><arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "</method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QStringLiteral("ShowItems")) return false;
    // A missing argument would be recorded as an empty list; the second argument is left
    // unrecorded.
    shown.push_back(message.arguments().value(0).toStringList());
    connection.send(message.createReply());
    return true;
  }
};

TEST(DesktopFileViewer, RevealsThroughTheFileManagerWithTheItemsSelected) {
  testing::PrivateBus bus;
  QDBusConnection serviceSide = bus.connect(QStringLiteral("file-manager"));
  QThread serviceThread;
  FakeFileManager fake;
  // Calls to the fake are handled on this thread, so a reply does not depend on the test's thread
  // turning its event loop.
  fake.moveToThread(&serviceThread);
  serviceThread.start();
  ASSERT_TRUE(serviceSide.registerVirtualObject(path, &fake));
  ASSERT_TRUE(serviceSide.registerService(service));

  std::vector<QUrl> opened;
  DesktopFileViewer viewer(bus.connect(QStringLiteral("viewer")), [&](const QUrl& url) {
    opened.push_back(url);
    return false;
  });
  viewer.reveal({"/home/me/Pictures/a b.jpg", "/home/me/Downloads/été.iso"});
  EXPECT_TRUE(testing::runUntil([&] { return !fake.shown.empty(); }));
  // The thread has ended once wait returns, so the list no longer changes while it is compared.
  serviceThread.quit();
  serviceThread.wait();
  ASSERT_EQ(fake.shown.size(), 1u);
  // The space becomes %20 and each é its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(fake.shown[0], (QStringList{QStringLiteral("file:///home/me/Pictures/a%20b.jpg"),
                                        QStringLiteral("file:///home/me/Downloads/%C3%A9t%C3%A9.iso")}));
  EXPECT_TRUE(opened.empty());
  viewer.reveal({});
  EXPECT_TRUE(opened.empty()) << "nothing to show";
}

TEST(DesktopFileViewer, WithoutAFileManagerTheFolderOpensAndLinksGoToTheDesktop) {
  std::vector<QUrl> opened;
  DesktopFileViewer viewer(testing::PrivateBus::none(), [&](const QUrl& url) {
    opened.push_back(url);
    // Accepts files and folders but no other link, so both results of open can be seen below.
    return url.isLocalFile();
  });
  viewer.reveal({"/home/me/Pictures/a.jpg"});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/home/me/Pictures")));
  EXPECT_TRUE(viewer.open("/home/me/Library/Logs/Ostrel/clean.log"));
  EXPECT_EQ(opened[1], QUrl::fromLocalFile(QStringLiteral("/home/me/Library/Logs/Ostrel/clean.log")));
  EXPECT_FALSE(viewer.open("no-such-scheme:anything")) << "a link no application takes";
  EXPECT_EQ(opened[2].scheme(), QStringLiteral("no-such-scheme"));
}

}  // namespace
}  // namespace ostrel

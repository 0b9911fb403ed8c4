#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"
#include "OstrelApp/Widgets/Shell/StatusNotifierItem.h"

#include "AppFixture.h"
#include "PrivateBus.h"
#include "QtEnvironment.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QtEndian>

namespace ostrel {
namespace {

// A panel's watcher as the desktops run it: it takes items' registrations and says whether a host
// (the panel that draws them) is there.
class FakeWatcher : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "RegisterStatusNotifierItem") {
      items << message.arguments().value(0).toString();
      senders << message.service();
      connection.send(message.createReply());
      return true;
    }
    if (message.member() == "Get" && message.arguments().value(1) == "IsStatusNotifierHostRegistered") {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(hostRegistered))));
      return true;
    }
    return false;
  }
  bool hostRegistered = true;
  QStringList items;
  QStringList senders;
};

// Collects the item's label signals as the panel receives them.
class LabelSignals : public QObject {
  Q_OBJECT
 public:
  QStringList labels;
 public slots:
  void newLabel(const QString& label, const QString&) { labels << label; }
};

class StatusNotifierTest : public testing::AppFixture {
 protected:
  void startWatcher() {
    panel.registerVirtualObject("/StatusNotifierWatcher", &watcher);
    ASSERT_TRUE(panel.registerService("org.kde.StatusNotifierWatcher"));
  }
  // A property of the registered item, read by the panel.
  QVariant property(const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(watcher.items.value(0), "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    // The item answers from this thread's event loop, so the call keeps it running.
    QDBusMessage reply = panel.call(get, QDBus::BlockWithGui);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  // The item's pixels at one size, as the panel reads them.
  QImage pixmapOfSize(int size) {
    const QDBusArgument pixmaps = property("IconPixmap").value<QDBusArgument>();
    QImage found;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
      int width = 0, height = 0;
      QByteArray pixels;
      pixmaps.beginStructure();
      pixmaps >> width >> height >> pixels;
      pixmaps.endStructure();
      if (width != size || height != size || pixels.size() != qsizetype(width) * height * 4) continue;
      found = QImage(width, height, QImage::Format_ARGB32);
      const auto* in = reinterpret_cast<const quint32*>(pixels.constData());
      for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(found.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = qFromBigEndian(*in++);
      }
    }
    pixmaps.endArray();
    return found;
  }
  // The tooltip's title and description, as the panel reads them.
  std::pair<QString, QString> toolTip() {
    const QDBusArgument tip = property("ToolTip").value<QDBusArgument>();
    QString icon, title, description;
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    tip.endArray();
    tip >> title >> description;
    tip.endStructure();
    return {title, description};
  }
  void callItem(const char* method, int x, int y) {
    QDBusMessage call = QDBusMessage::createMethodCall(watcher.items.value(0), "/StatusNotifierItem",
                                                       "org.kde.StatusNotifierItem", method);
    call << x << y;
    panel.asyncCall(call);
  }

  testing::PrivateBus bus;
  QDBusConnection panel = bus.connect("panel");
  FakeWatcher watcher;
};

TEST_F(StatusNotifierTest, RegistersWithThePanelAndCarriesTheTitleAsItsLabel) {
  // The watcher runs inside GNOME Shell (its AppIndicator extension), a panel that draws labels.
  ASSERT_TRUE(panel.registerService("org.gnome.Shell"));
  startWatcher();
  QDBusConnection app = bus.connect("app");
  StatusItem item(*models, app, false);
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  ASSERT_EQ(watcher.items.size(), 1);
  EXPECT_TRUE(watcher.items[0].startsWith("org.kde.StatusNotifierItem-"));
  EXPECT_EQ(panel.interface()->serviceOwner(watcher.items[0]).value(), app.baseService());
  EXPECT_TRUE(item.itemVisible());
  EXPECT_FALSE(item.usesTrayIcon());
  EXPECT_FALSE(item.iconCarriesTitle());

  LabelSignals heard;
  ASSERT_TRUE(panel.connect(watcher.items[0], "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                            "XAyatanaNewLabel", &heard, SLOT(newLabel(QString, QString))));
  loop.run();
  EXPECT_EQ(property("XAyatanaLabel").toString(), QString::fromUtf8("55°"));
  defaults.set("titleMetric", std::string("cpuAndFan"));
  loop.advance(2.1);
  EXPECT_EQ(property("XAyatanaLabel").toString(), QString::fromUtf8("55° · 2.4k"));
  ASSERT_TRUE(testing::runUntil([&] { return heard.labels.contains(QString::fromUtf8("55° · 2.4k")); }));
  EXPECT_EQ(property("IconName").toString(), "power-profile-performance-symbolic");
  EXPECT_EQ(property("Status").toString(), "Active");

  // The tooltip: no icon of its own, the name and the two temperatures.
  EXPECT_EQ(toolTip(), std::pair(QString("Ostrel"), QString::fromUtf8("CPU 55° · GPU 48°")));

  // A click on the item in the panel opens the popover there; the next one closes it.
  callItem("Activate", 640, 12);
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  EXPECT_TRUE(models->monitor().popoverOpen);
  callItem("Activate", 640, 12);
  ASSERT_TRUE(testing::runUntil([&] { return !item.panelShown(); }));
}

// Collects the item's icon signals as the panel receives them.
class IconSignals : public QObject {
  Q_OBJECT
 public:
  int icons = 0;
 public slots:
  void newIcon() { ++icons; }
};

// Xfce's tray and KDE Plasma draw no labels, and a panel not known may not: there the icon itself
// is the title's number, drawn large as the tray icon draws it, with no label to repeat it.
TEST_F(StatusNotifierTest, OnPanelsThatDrawNoLabelsTheIconCarriesTheNumber) {
  startWatcher();
  int launch = 0;
  for (const char* panelName : {"org.xfce.Panel", "org.kde.kded6", ""}) {
    SCOPED_TRACE(panelName);
    if (*panelName) {
      ASSERT_TRUE(panel.registerService(panelName));
    }
    watcher.items.clear();
    defaults.set("titleMetric", std::string("cpu"));
    StatusItem item(*models, bus.connect(QString("app%1").arg(++launch)), false);
    ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
    loop.advance(2.1);
    ASSERT_EQ(item.lastTitle(), " 55°");
    EXPECT_TRUE(item.iconCarriesTitle());
    EXPECT_EQ(property("IconName").toString(), "") << "a theme icon would be drawn in place of the pixels";
    EXPECT_EQ(property("XAyatanaLabel").toString(), "");
    EXPECT_EQ(pixmapOfSize(32), StatusItem::trayImage(" 55°", 32).convertToFormat(QImage::Format_ARGB32));

    IconSignals heard;
    ASSERT_TRUE(panel.connect(watcher.items[0], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "NewIcon",
                              &heard, SLOT(newIcon())));
    defaults.set("titleMetric", std::string("fan"));
    loop.advance(2.1);
    ASSERT_TRUE(testing::runUntil([&] { return heard.icons > 0; }));
    EXPECT_EQ(pixmapOfSize(22), StatusItem::trayImage(" 2400 rpm", 22).convertToFormat(QImage::Format_ARGB32));
    if (*panelName) panel.unregisterService(panelName);
  }
}

// The icon shows only the title's number: a title that changes around it (the fan's speed beside
// the temperature) keeps the icons drawn for it, and a new number draws them once. A panel asks
// for the pixels at each of its redraws; they are converted once per change of the icon.
TEST_F(StatusNotifierTest, TitleIconsAreDrawnPerNumberAndConvertedPerChange) {
  startWatcher();
  defaults.set("titleMetric", std::string("cpu"));
  StatusItem item(*models, bus.connect("app"), false);
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  loop.advance(2.1);
  ASSERT_TRUE(item.iconCarriesTitle());
  ASSERT_EQ(item.lastTitle(), " 55°");
  const int drawn = item.titleIconsDrawn();
  EXPECT_GE(drawn, 1);

  struct Step {
    const char* metric;
    double cpu;
    const char* title;
    int newDrawings;  // since the step before
  };
  const Step steps[] = {
      {"cpuAndFan", 55, " 55° · 2.4k", 0},  // the same number with the fan beside it
      {"cpuAndFan", 55, " 55° · 2.4k", 0},  // nothing changed
      {"cpu", 55.4, " 55°", 0},             // back, and a figure that rounds to the same
      {"cpu", 56, " 56°", 1},
      {"fan", 56, " 2400 rpm", 1},          // the fan's speed, shown as 2.4k
      {"cpuAndFan", 56, " 56° · 2.4k", 1},
  };
  int expected = drawn;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.title);
    defaults.set("titleMetric", std::string(step.metric));
    cpu = step.cpu;
    loop.advance(2.1);
    ASSERT_EQ(item.lastTitle(), step.title);
    expected += step.newDrawings;
    EXPECT_EQ(item.titleIconsDrawn(), expected);
  }
  EXPECT_EQ(pixmapOfSize(48), StatusItem::trayImage(" 56°", 48).convertToFormat(QImage::Format_ARGB32));
}

TEST_F(StatusNotifierTest, ThePixelsAreConvertedOncePerChangeOfTheIcon) {
  startWatcher();
  const QList<QImage> symbol{StatusItem::trayImage("", 16), StatusItem::trayImage("", 22)};
  StatusNotifierItem item(bus.connect("app"), QString(), symbol);
  item.start();
  ASSERT_TRUE(testing::runUntil([&] { return item.shown(); }));
  EXPECT_EQ(item.pixmapConversions(), 0) << "nothing is converted before a panel asks";

  for (int ask = 0; ask < 3; ++ask) EXPECT_EQ(pixmapOfSize(22), symbol[1].convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(item.pixmapConversions(), 1);

  const QList<QImage> number{StatusItem::trayImage(" 61°", 16), StatusItem::trayImage(" 61°", 22)};
  item.setIcon(QString(), number);
  item.setIcon(QString(), number);  // the same icon again is no change
  for (int ask = 0; ask < 3; ++ask) EXPECT_EQ(pixmapOfSize(16), number[0].convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(item.pixmapConversions(), 2);

  item.setIcon(QString(), symbol);
  EXPECT_EQ(pixmapOfSize(16), symbol[0].convertToFormat(QImage::Format_ARGB32)) << "a change is never missed";
  EXPECT_EQ(item.pixmapConversions(), 3);
}

// Collects the item's title and tooltip signals as the panel receives them.
class TipSignals : public QObject {
  Q_OBJECT
 public:
  int heard = 0;
 public slots:
  void changed() { ++heard; }
};

// While the popover is open the panel is given nothing to draw over it: no tooltip, and no title
// either (a panel draws the title where the tooltip is empty). Closed by a click elsewhere, the
// popover leaves both away until the pointer is at the item again; each change is signalled, so
// that a panel drawing one takes it away.
TEST_F(StatusNotifierTest, NothingIsGivenToDrawOverTheOpenPopover) {
  startWatcher();
  StatusItem item(*models, bus.connect("app"), false);
  QPoint pointer(640, 12);
  item.setPointer([&] { return pointer; });
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  loop.run();
  ASSERT_EQ(property("Title").toString(), "Ostrel");
  ASSERT_EQ(toolTip().first, "Ostrel");
  TipSignals titles;
  TipSignals tips;
  for (auto [member, heard] : {std::pair{"NewTitle", &titles}, std::pair{"NewToolTip", &tips}}) {
    ASSERT_TRUE(panel.connect(watcher.items[0], "/StatusNotifierItem", "org.kde.StatusNotifierItem", member, heard,
                              SLOT(changed())));
  }

  callItem("Activate", 640, 12);
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  EXPECT_EQ(property("Title").toString(), "");
  EXPECT_EQ(toolTip(), std::pair(QString(), QString()));
  ASSERT_TRUE(testing::runUntil([&] { return titles.heard == 1 && tips.heard == 1; }));

  pointer = QPoint(300, 500);
  item.closePanel();
  loop.advance(2.1);
  EXPECT_EQ(property("Title").toString(), "") << "the pointer is away from the item";
  EXPECT_EQ(toolTip(), std::pair(QString(), QString()));

  pointer = QPoint(644, 8);
  loop.advance(2.1);
  EXPECT_EQ(property("Title").toString(), "Ostrel");
  EXPECT_EQ(toolTip(), std::pair(QString("Ostrel"), QString::fromUtf8("CPU 55° · GPU 48°")));
  ASSERT_TRUE(testing::runUntil([&] { return titles.heard == 2 && tips.heard == 2; }));
}

TEST_F(StatusNotifierTest, WithoutAHostTheTrayStandsInUntilOneAppears) {
  watcher.hostRegistered = false;
  startWatcher();
  StatusItem item(*models, bus.connect("app"), false);
  ASSERT_TRUE(testing::runUntil([&] { return item.usesTrayIcon(); }));
  EXPECT_EQ(watcher.items.size(), 1);
  EXPECT_FALSE(item.usesStatusNotifier());

  watcher.hostRegistered = true;
  panel.send(QDBusMessage::createSignal("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                        "StatusNotifierHostRegistered"));
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  EXPECT_FALSE(item.usesTrayIcon());
}

// A panel started later takes the item, and the popover's notice that nothing shows the icon goes.
// The popover that opened for want of an item goes with it, so the first click on the item opens
// the popover there rather than closing the one left open.
TEST_F(StatusNotifierTest, APanelStartedLaterTakesTheItem) {
  StatusItem item(*models, bus.connect("app"), false, 0, 0);
  ASSERT_TRUE(testing::runUntil([&] { return item.usesTrayIcon() && models->monitor().iconHidden(); }));
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  startWatcher();
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  EXPECT_EQ(watcher.items.size(), 1);
  EXPECT_FALSE(item.usesTrayIcon());
  EXPECT_FALSE(models->monitor().iconHidden());

  // Each click is answered by the item once it has been handled.
  const auto click = [&] {
    QDBusMessage call = QDBusMessage::createMethodCall(watcher.items.value(0), "/StatusNotifierItem",
                                                       "org.kde.StatusNotifierItem", "Activate");
    call << 640 << 12;
    return panel.call(call, QDBus::BlockWithGui).type() == QDBusMessage::ReplyMessage;
  };
  ASSERT_TRUE(click());
  EXPECT_TRUE(item.panelShown()) << "the first click opens the popover";
  ASSERT_TRUE(click());
  EXPECT_FALSE(item.panelShown()) << "the next one closes it";
}

// At login the panel may start a few seconds after the application: a panel that takes the item
// within the grace after the check finds no popover open, and no notice that the icon is hidden.
TEST_F(StatusNotifierTest, APanelStartingWithinTheGraceFindsNoPopoverOpen) {
  StatusItem item(*models, bus.connect("app"), false, 0, 60000);
  // Nothing showed the item at the check, which ran before the tray icon stood in.
  ASSERT_TRUE(testing::runUntil([&] { return item.usesTrayIcon(); }));
  EXPECT_FALSE(item.panelShown());
  EXPECT_FALSE(models->monitor().iconHidden());
  startWatcher();
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  EXPECT_FALSE(item.panelShown());
  EXPECT_FALSE(models->monitor().iconHidden());
}

// Another launch asks the running application to show itself: the popover when a panel shows the
// item, the main window when nothing does (so the application is never out of reach).
TEST_F(StatusNotifierTest, ShowingTheApplicationNeedsNoVisibleItem) {
  {
    StatusItem hidden(*models, testing::PrivateBus::none(), false);
    ASSERT_TRUE(testing::runUntil([&] { return hidden.usesTrayIcon(); }));
    hidden.showApplication();
    ASSERT_NE(MainWindow::window(), nullptr);
    EXPECT_TRUE(testing::runUntil([] { return MainWindow::window()->isVisible(); }))
        << "shown once it has its page";
    EXPECT_FALSE(hidden.panelShown());
    MainWindow::window()->close();
  }
  startWatcher();
  StatusItem shown(*models, bus.connect("app"), false);
  ASSERT_TRUE(testing::runUntil([&] { return shown.usesStatusNotifier(); }));
  shown.showApplication();
  EXPECT_TRUE(shown.panelShown());
}

// A second launch opens the popover where a click on the item opens it, not at the screen's middle.
TEST_F(StatusNotifierTest, ASecondLaunchOpensThePopoverByTheItem) {
  startWatcher();
  StatusItem item(*models, bus.connect("app"), false);
  item.setScreenArea(
      [](std::optional<QPoint>) { return StatusItem::ScreenRoom{QRect(0, 0, 1280, 720), QRect(0, 28, 1280, 692)}; });
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  const auto popover = [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && qobject_cast<PopoverView*>(top) != nullptr) return top;
    return static_cast<QWidget*>(nullptr);
  };
  callItem("Activate", 1100, 12);
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  ASSERT_NE(popover(), nullptr);
  const QPoint clicked = popover()->pos();
  EXPECT_GT(clicked.x() + popover()->width() / 2, 900) << "under the item, right of the middle";
  item.closePanel();
  item.showApplication();
  ASSERT_TRUE(item.panelShown());
  ASSERT_NE(popover(), nullptr);
  EXPECT_EQ(popover()->pos(), clicked);
}

// Before the item was ever clicked a second launch opens the popover at the end of the panel, where
// panels keep their items, not in the middle of the screen.
TEST_F(StatusNotifierTest, ASecondLaunchBeforeAnyClickOpensThePopoverAtThePanelsEnd) {
  startWatcher();
  StatusItem item(*models, bus.connect("app"), false);
  item.setScreenArea(
      [](std::optional<QPoint>) { return StatusItem::ScreenRoom{QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 680)}; });
  ASSERT_TRUE(testing::runUntil([&] { return item.usesStatusNotifier(); }));
  item.showApplication();
  ASSERT_TRUE(item.panelShown());
  QWidget* popover = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && qobject_cast<PopoverView*>(top) != nullptr) popover = top;
  ASSERT_NE(popover, nullptr);
  EXPECT_GT(popover->x(), 1280 - popover->width() - 40) << "at the right end";
  EXPECT_EQ(popover->y() + popover->height(), 680 - 4) << "above the panel at the bottom";
}

}  // namespace
}  // namespace ostrel

#include "StatusNotifierTests.moc"

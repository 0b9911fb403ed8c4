#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"

#include "AppFixture.h"
#include "PrivateBus.h"
#include "QtEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>

#include <functional>

namespace ostrel {
namespace {

using StatusItemTest = testing::AppFixture;

TEST_F(StatusItemTest, EverySampleRedrawsTheTitleInTheChosenMetric) {
  StatusItem item(*models, testing::PrivateBus::none(), false);
  loop.run();
  EXPECT_EQ(item.lastTitle(), " 55°");
  defaults.set("titleMetric", std::string("cpuAndFan"));
  loop.advance(2.1);
  EXPECT_EQ(item.lastTitle(), " 55° · 2.4k");
  EXPECT_FALSE(models->monitor().popoverOpen);  // the hidden monitor still feeds the title
}

// The item's tooltip goes with the pointer: from the popover's opening it gives its panel none to
// draw, until the pointer is at the item again with the popover closed; a panel that missed the
// pointer leaving while the popover held it then draws nothing where the pointer no longer is.
TEST_F(StatusItemTest, TheTooltipGoesWithThePointer) {
  QPoint pointer(500, 10);
  StatusItem item(*models, testing::PrivateBus::none(), false);
  item.setPointer([&] { return pointer; });
  loop.advance(2.1);
  const QString live = item.tooltip();
  EXPECT_TRUE(live.startsWith("Ostrel\nCPU ")) << live.toStdString();
  item.togglePanel(QPoint(500, 12));
  ASSERT_TRUE(item.panelShown());
  EXPECT_EQ(item.tooltip(), "") << "nothing to draw while the popover is open";
  pointer = QPoint(900, 400);
  item.closePanel();
  cpu = 70;
  loop.advance(2.1);
  EXPECT_EQ(item.tooltip(), "") << "the pointer is away from the item";
  pointer = QPoint(506, 4);
  loop.advance(2.1);
  EXPECT_TRUE(item.tooltip().contains("CPU 70")) << item.tooltip().toStdString();

  // Closed with the pointer on the item, the tooltip is there at once.
  item.showPanel(QPoint(500, 12));
  ASSERT_TRUE(item.panelShown());
  EXPECT_EQ(item.tooltip(), "");
  item.closePanel();
  EXPECT_TRUE(item.tooltip().contains("CPU 70"));
}

// While the helper's failsafe holds the fans, the item's title and tooltip say so from the moment
// the monitor hears it, and a square icon turns orange; both go with the hold.
TEST_F(StatusItemTest, TheTitleAndTooltipSayTheFailsafesHold) {
  helper.running = true;
  StatusItem item(*models, testing::PrivateBus::none(), false);
  loop.run();
  ASSERT_EQ(item.lastTitle(), " 55°");
  helper.failsafe = HelperLink::Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 0};
  models->monitor().refreshHelper();
  loop.run();
  EXPECT_EQ(item.lastTitle(), " 55° · Failsafe");
  EXPECT_TRUE(item.tooltip().contains("\nFailsafe: fans on Auto until the CPU/GPU stays below 100 °C for 60 s."))
      << item.tooltip().toStdString();
  EXPECT_NE(StatusItem::trayImage(item.lastTitle(), 32, true), StatusItem::trayImage(item.lastTitle(), 32));

  helper.failsafe.reset();
  models->monitor().refreshHelper();
  loop.run();
  EXPECT_EQ(item.lastTitle(), " 55°");
  EXPECT_FALSE(item.tooltip().contains("Failsafe")) << item.tooltip().toStdString();
}

TEST_F(StatusItemTest, InstallHelperStartsSetupAtLaunch) {
  system.installError = "cancelled by user";
  StatusItem item(*models, testing::PrivateBus::none(), true);
  EXPECT_TRUE(models->monitor().settingUp());
  loop.run();
  EXPECT_FALSE(models->monitor().settingUp());
  EXPECT_EQ(system.installedFrom.size(), 1u);
}

TEST_F(StatusItemTest, RecordsThePulseAndOpensOnAClickedSlowdownAlert) {
  pulseWorld.pulse.clock = [this] { return Date(loop.now()); };
  StatusItem item(*models, testing::PrivateBus::none(), false);
  loop.run();
  loop.advance(6);  // the recorder's first reading comes a few seconds after launch
  EXPECT_EQ(pulseWorld.pulse.readings, 2) << "the recorder's, and the live pulse's one at launch";
  EXPECT_EQ(models->pulseRecorder().recent().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(home.path() / "history" / "pulse-history.jsonl"));

  notifier.onClick({{"program", "node"}});
  EXPECT_EQ(models->pulseRecorder().highlighted(), std::optional<std::string>("node"));
  EXPECT_TRUE(item.panelShown());
  EXPECT_TRUE(models->monitor().popoverOpen);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST_F(StatusItemTest, WithoutATrayThePopoverOpensAndSaysTheIconIsHidden) {
  StatusItem item(*models, testing::PrivateBus::none(), false, 0, 0);
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  EXPECT_TRUE(models->monitor().iconHidden());
  EXPECT_TRUE(models->monitor().popoverOpen);
  EXPECT_TRUE(models->monitor().panelVisible());
  item.closePanel();
  EXPECT_FALSE(models->monitor().popoverOpen);
  EXPECT_FALSE(models->monitor().panelVisible());
}

// A screen reader walking the tree from the application finds the open popover among its windows,
// and the popover's buttons inside it; closed, the popover is no longer there.
TEST_F(StatusItemTest, TheOpenPopoverIsInTheAccessibilityTreeWithItsChildren) {
  StatusItem item(*models, testing::PrivateBus::none(), false, 3'600'000);
  item.showPanel(QPoint(500, 12));
  ASSERT_TRUE(item.panelShown());
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  const auto popoverIn = [&]() -> QAccessibleInterface* {
    for (int i = 0; i < application->childCount(); ++i) {
      QAccessibleInterface* window = application->child(i);
      if (window != nullptr && qobject_cast<PopoverView*>(window->object()) != nullptr) return window;
    }
    return nullptr;
  };
  QAccessibleInterface* popover = popoverIn();
  ASSERT_NE(popover, nullptr) << "the open popover among the application's windows";
  EXPECT_EQ(application->child(application->indexOfChild(popover)), popover);
  EXPECT_EQ(popover->parent(), application);
  // Open Ostrel, found by walking down from the popover.
  const std::function<bool(QAccessibleInterface*)> holdsOpen = [&](QAccessibleInterface* node) {
    if (node->role() == QAccessible::Button && node->text(QAccessible::Name) == QStringLiteral("Open Ostrel"))
      return true;
    for (int i = 0; i < node->childCount(); ++i)
      if (QAccessibleInterface* child = node->child(i); child != nullptr && holdsOpen(child)) return true;
    return false;
  };
  EXPECT_GT(popover->childCount(), 0);
  EXPECT_TRUE(holdsOpen(popover));
  item.closePanel();
  EXPECT_EQ(popoverIn(), nullptr);
}

// The messages Qt logs while it lives.
class QtLog {
 public:
  QtLog() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      lines().push_back(text.toStdString());
    });
  }
  ~QtLog() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> all;
    return all;
  }

 private:
  QtMessageHandler previous_;
};

// Without a panel the popover stays open: samples whose figures change while its size stays
// neither log anything nor give its window new size limits, nor redraw a tray icon nobody shows.
TEST_F(StatusItemTest, AnOpenPopoverLogsNothingWhileItsFiguresChange) {
  MachinePulse::Hog node;
  node.id = "cmd:node|/srv";
  node.name = "node";
  node.cpu = 120;
  node.memoryKB = 400'000;
  node.pids = {700};
  pulseWorld.pulse.next.load1 = 6;
  pulseWorld.pulse.next.cores = 8;
  pulseWorld.pulse.next.hogs = {node};
  StatusItem item(*models, testing::PrivateBus::none(), false, 0, 0);
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  // The first readings bring the program's row into the card, which may take a second layout to
  // settle (depending on what this process has already laid out); from then on only figures change.
  for (int settle = 0; settle < 2; ++settle) {
    loop.advance(3.1);
    QApplication::processEvents();
  }
  QtLog log;
  for (const double temperature : {56.0, 57.0, 58.0, 59.0}) {
    cpu = temperature;
    pulseWorld.pulse.next.hogs[0].cpu += 1;
    loop.advance(3.1);
    QApplication::processEvents();
  }
  EXPECT_EQ(item.lastTitle(), " 59°");
  EXPECT_GE(pulseWorld.pulse.readings, 5);
  EXPECT_EQ(QtLog::lines(), std::vector<std::string>{});
}

TEST_F(StatusItemTest, ThePopoverWindowGrowsWithANoticeThatAppearsWhileOpen) {
  StatusItem item(*models, testing::PrivateBus::none(), false, 0, 0);
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  PopoverView* window = nullptr;
  for (QWidget* candidate : QApplication::topLevelWidgets()) {
    if (candidate->isVisible() && qobject_cast<PopoverView*>(candidate) != nullptr)
      window = qobject_cast<PopoverView*>(candidate);
  }
  ASSERT_NE(window, nullptr);
  const int before = window->height();

  models->monitor().setLastError(std::string("The fan helper did not respond."));
  EXPECT_GT(window->height(), before) << "at once, in the turn the notice came";
  QWidget* notice = window->findChild<QWidget*>("errorLine");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->visibleRegion(), QRegion(notice->rect())) << "drawn whole: nothing in the panel is squeezed";
}

}  // namespace
}  // namespace ostrel

#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"

#include "AppFixture.h"
#include "PrivateBus.h"
#include "QtEnvironment.h"

#include <QApplication>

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
  EXPECT_EQ(pulseWorld.pulse.readings, 1);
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
  StatusItem item(*models, testing::PrivateBus::none(), false, 0);
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  EXPECT_TRUE(models->monitor().iconHidden());
  EXPECT_TRUE(models->monitor().popoverOpen);
  EXPECT_TRUE(models->monitor().panelVisible());
  item.closePanel();
  EXPECT_FALSE(models->monitor().popoverOpen);
  EXPECT_FALSE(models->monitor().panelVisible());
}

TEST_F(StatusItemTest, ThePopoverWindowGrowsWithANoticeThatAppearsWhileOpen) {
  StatusItem item(*models, testing::PrivateBus::none(), false, 0);
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  QWidget* window = nullptr;
  for (QWidget* candidate : QApplication::topLevelWidgets()) {
    if (candidate->isVisible() && candidate->findChild<PopoverView*>() != nullptr) window = candidate;
  }
  ASSERT_NE(window, nullptr);
  auto* panel = window->findChild<PopoverView*>();
  const int before = window->height();

  models->monitor().setLastError(std::string("The fan helper did not respond."));
  QApplication::processEvents();
  EXPECT_GT(window->height(), before);
  EXPECT_GE(window->height(), panel->sizeHint().height());  // nothing in the panel is squeezed
}

}  // namespace
}  // namespace ostrel

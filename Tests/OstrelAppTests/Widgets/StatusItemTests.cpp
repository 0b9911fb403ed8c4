#include "OstrelApp/Widgets/Shell/StatusItem.h"

#include "AppFixture.h"
#include "QtEnvironment.h"

namespace ostrel {
namespace {

using StatusItemTest = testing::AppFixture;

TEST_F(StatusItemTest, EverySampleRedrawsTheTitleInTheChosenMetric) {
  StatusItem item(*models, false);
  loop.run();
  EXPECT_EQ(item.lastTitle(), " 55°");
  defaults.set("titleMetric", std::string("cpuAndFan"));
  loop.advance(2.1);
  EXPECT_EQ(item.lastTitle(), " 55° · 2.4k");
  EXPECT_FALSE(models->monitor().popoverOpen);  // the hidden monitor still feeds the title
}

TEST_F(StatusItemTest, InstallHelperStartsSetupAtLaunch) {
  system.installError = "cancelled by user";
  StatusItem item(*models, true);
  EXPECT_TRUE(models->monitor().settingUp());
  loop.run();
  EXPECT_FALSE(models->monitor().settingUp());
  EXPECT_EQ(system.installedFrom.size(), 1u);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST_F(StatusItemTest, WithoutATrayThePopoverOpensAndSaysTheIconIsHidden) {
  StatusItem item(*models, false, 0);
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return item.panelShown(); }));
  EXPECT_TRUE(models->monitor().iconHidden());
  EXPECT_TRUE(models->monitor().popoverOpen);
  EXPECT_TRUE(models->monitor().panelVisible());
  item.closePanel();
  EXPECT_FALSE(models->monitor().popoverOpen);
  EXPECT_FALSE(models->monitor().panelVisible());
}

}  // namespace
}  // namespace ostrel

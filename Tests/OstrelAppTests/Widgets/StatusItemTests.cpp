#include "OstrelApp/Widgets/Shell/StatusItem.h"

#include "AppFixture.h"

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

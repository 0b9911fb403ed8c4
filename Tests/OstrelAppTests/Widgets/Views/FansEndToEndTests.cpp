#include "OstrelApp/Models/Monitor/DaemonLink.h"
#include "OstrelApp/Models/Monitor/LibrarySampler.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/Monitor/FanControlCardWidget.h"
#include "OstrelApp/Widgets/Monitor/FansPage.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Shell/QtMonitorLoop.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelHelperTests/CraftedDevice.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Launchd/SystemDomain.h"
#include "Platform/Process/ChildProcess.h"
#include "QtEnvironment.h"
#include "Support/BuildPaths.h"
#include "Support/CleanupAtDeath.h"
#include "Support/MonitorFakes.h"
#include "Support/TempHome.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

// The daemon's install and start go through the launchd stand-in: a minute's guard against a hang.
bool fansWithin(const std::function<bool()>& condition) {
  return runUntil(condition, 60000);
}

// The fans page over the real sampler, helper link and installer, on a simulated machine in a
// temporary system root: "Allow…" installs and starts the daemon, a fixed speed reaches the fan's
// target, and "All fans to Auto" hands the fans back.
class FansEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "installs and runs the root daemon; run the suite as root (as CI does)";
    root = home.path() / "root";
    cleanup.emplace(std::vector<std::string>{"/usr/bin/env", "OSTREL_SYSTEM_ROOT=" + root.string(),
                                             OSTREL_LAUNCHCTL, "bootout", "system/dev.ostrel.helper"},
                    home.path());
    ::setenv("OSTREL_SYSTEM_ROOT", root.c_str(), 1);
    ::setenv("OSTREL_SMC_PROFILE", "apple-silicon", 1);
    // An installed application (its program, its helper and our launchd's launchctl), which the
    // helper is installed from.
    const auto app = root / "Applications/Ostrel.app";
    auto bundled = app / "Contents/Helpers/ostrel-helper";
    std::filesystem::create_directories(bundled.parent_path());
    std::filesystem::create_directories(app / "Contents/MacOS");
    std::filesystem::create_directories(root / "var/log");
    std::filesystem::copy_file(OSTREL_HELPER, bundled);
    std::filesystem::copy_file(OSTREL_LAUNCHCTL, app / "Contents/MacOS/launchctl");
    std::filesystem::copy_file("/bin/true", app / "Contents/MacOS/Ostrel");
    defaults = std::make_unique<UserDefaults>("dev.ostrel.app");
    Settings::registerDefaults(*defaults);
    defaults->set(Settings::interval, 0.5);
    models = std::make_unique<AppModels>(AppModels::Services{
        Monitor::Parts{loop, *defaults, LibrarySampler::factory(), link, system, notifier, std::nullopt}});
    AppModels::install(models.get());
  }

  void TearDown() override {
    if (models) {
      AppModels::install(nullptr);
      models.reset();
    }
    if (SystemDomain::state(std::string(HelperConstants::label))) {
      ChildProcess::run({OSTREL_LAUNCHCTL, "bootout", "system/dev.ostrel.helper"});
    }
    ::unsetenv("OSTREL_SYSTEM_ROOT");
    ::unsetenv("OSTREL_SMC_PROFILE");
  }

  const FanReading* fan(int id) {
    const auto& snapshot = models->monitor().snapshot();
    if (!snapshot) return nullptr;
    for (const auto& f : snapshot->fans) {
      if (f.id == id) return &f;
    }
    return nullptr;
  }

  // Every temperature of the simulated machine held at `celsius`.
  void holdTemperatures(double celsius) {
    craftDeviceFile(root / "var/db/ostrel/AppleSMC.device", [celsius](DeviceImage& image) {
      for (auto& key : image.keys) {
        if ((key.key >> 24) == 'T') key.dynamics = {celsius, celsius, celsius, 0, key.dynamics.lag};
      }
      for (auto& hid : image.hid) hid.dynamics = {celsius, celsius, celsius, 0, hid.dynamics.lag};
    });
  }

  // "Allow…" installs and starts the daemon; then fan 0 is set to a fixed speed, which the
  // daemon applies.
  void installAndFixFan(FansPage& page) {
    Monitor& monitor = models->monitor();
    ASSERT_TRUE(
        fansWithin([&] { return monitor.helperState() == HelperState::notInstalled && fan(0) != nullptr; }));
    auto* allow = page.findChild<QPushButton*>("bannerPrimary");
    ASSERT_NE(allow, nullptr);
    QTest::mouseClick(allow, Qt::LeftButton);
    ASSERT_TRUE(fansWithin([&] {
      return monitor.helperState() == HelperState::running && !monitor.settingUp();
    })) << monitor.lastError().value_or("");
    ASSERT_TRUE(fansWithin([&] { return page.card(0) != nullptr; }));
    FanControlCardWidget& card = *page.card(0);
    card.chooseMode(FanMode::fixed);
    card.moveSlider(static_cast<int>(fan(0)->min) + 1800);
    double wanted = card.card().rpm;
    card.pressApply();
    ASSERT_TRUE(fansWithin([&] {
      const FanReading* f = fan(0);
      return f && f->manual && f->target && std::fabs(*f->target - wanted) < 1;
    })) << monitor.lastError().value_or("");
  }

  TempHome home;
  std::filesystem::path root;
  std::optional<CleanupAtDeath> cleanup;
  QtMonitorLoop loop;
  DaemonLink link{loop};
  DaemonSystem system;
  FakeNotifier notifier;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<AppModels> models;
};

TEST_F(FansEndToEnd, InstallSetAFixedSpeedAndReturnToAuto) {
  Monitor& monitor = models->monitor();
  monitor.windowOpen = true;
  monitor.visibilityChanged();
  FansPage page(*models);
  page.show();
  ASSERT_NO_FATAL_FAILURE(installAndFixFan(page));
  EXPECT_TRUE(fansWithin([&] { return page.card(0)->statusText().startsWith("Active: "); }));

  auto* all = page.findChild<QPushButton*>("allFansToAuto");
  ASSERT_NE(all, nullptr);
  ASSERT_TRUE(fansWithin([&] { return all->isVisibleTo(&page) && all->isEnabled(); }));
  QTest::mouseClick(all, Qt::LeftButton);
  EXPECT_TRUE(fansWithin([&] {
    const FanReading* f = fan(0);
    return f && !f->manual;
  })) << monitor.lastError().value_or("");
}

// The daemon tells the app when its failsafe begins and ends, and the app reads the cool-down every
// second while it holds. The window is closed, so the monitor's own refresh (every 10 s while a view
// is open) never runs: the app learns of the hold only from the daemon's word, and the count it
// shows goes up through the cool-down second by second, not in the steps of that refresh.
TEST_F(FansEndToEnd, TheFailsafesBeginningAndEndReachTheAppWhileNoViewAsks) {
  Monitor& monitor = models->monitor();
  defaults->set(Settings::interval, 5.0);
  monitor.reschedule();
  monitor.windowOpen = true;
  monitor.visibilityChanged();
  FansPage page(*models);
  page.show();
  ASSERT_NO_FATAL_FAILURE(installAndFixFan(page));
  page.hide();
  monitor.windowOpen = false;
  monitor.visibilityChanged();
  ASSERT_FALSE(monitor.failsafe());

  ASSERT_NO_FATAL_FAILURE(holdTemperatures(120));  // over the 110 °C ceiling
  ASSERT_TRUE(fansWithin([&] { return monitor.failsafe().has_value(); }));

  ASSERT_NO_FATAL_FAILURE(holdTemperatures(60));  // under the 100 °C resume point
  std::set<long> counts;
  ASSERT_TRUE(runUntil(
      [&] {
        if (monitor.failsafe()) counts.insert(std::lround(monitor.failsafe()->cooled));
        return !monitor.failsafe();
      },
      180000));
  // The cool-down is 60 s: read each second, far more than the 6 readings of a 10 s refresh.
  EXPECT_GE(counts.size(), 20u);
  EXPECT_TRUE(fansWithin([&] {
    const FanReading* f = fan(0);
    return f && f->manual;
  })) << "the fixed speed applies again once the hold ends";
}

}  // namespace
}  // namespace ostrel::testing

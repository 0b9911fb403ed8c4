#pragma once

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "Platform/Defaults/UserDefaults.h"
#include "PulseWorld.h"
#include "Support/AppsFakes.h"
#include "Support/BrowserFakes.h"
#include "Support/MonitorFakes.h"
#include "Support/Samples.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace ostrel::testing {

// The application's models over fakes: a sampler whose readings the test sets, a helper that
// never answers, and a loop the test drives.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : defaults("dev.ostrel.app"), helper(loop) {
    Settings::registerDefaults(defaults);
    SamplerFactory makeSampler = [this](std::stop_token) -> std::unique_ptr<SamplerSource> {
      if (samplerError) throw std::runtime_error(*samplerError);
      return std::make_unique<FakeSampler>([this] {
        Snapshot s = sample(cpu, 48, {2400}, 14);
        s.timestamp = loop.now();
        return s;
      });
    };
    models = std::make_unique<AppModels>(AppModels::Services{
        Monitor::Parts{loop, defaults, makeSampler, helper, system, notifier, std::nullopt}, nullptr,
        pulseWorld.services(loop, home.path() / "history"), tasks, uninstaller.actions(),
        [this] { return browser.parts(tasks); }});
    AppModels::install(models.get());
  }
  ~AppFixture() override {
    MainWindow::reset();
    AppModels::install(nullptr);
    tasks->discard();
  }

  TempHome home;
  UserDefaults defaults;
  FakeLoop loop;
  FakeHelperLink helper;
  FakeHelperSystem system;
  FakeNotifier notifier;
  PulseWorld pulseWorld;
  // The page models' work waits in queues the test drains; the apps page's uninstaller is a fake.
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  FakeUninstaller uninstaller;
  FakeBrowser browser;  // every browser pages model's
  std::optional<std::string> samplerError;
  double cpu = 55;
  std::unique_ptr<AppModels> models;
};

}  // namespace ostrel::testing

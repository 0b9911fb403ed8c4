#pragma once

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "PulseWorld.h"
#include "Support/AppsFakes.h"
#include "Support/BrowserFakes.h"
#include "Support/DiskFakes.h"
#include "Support/MonitorFakes.h"
#include "Support/TempHome.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace ostrel::testing {

// A fixed machine for the views: CPU 91 °C, GPU 62 °C, a board sensor, two fans (one under manual
// control), system power and a battery; the helper and the loop are fakes the test drives.
inline Snapshot fixedMachine() {
  Snapshot s;
  s.temperatures = {{"TC0P", "CPU proximity", SensorGroup::cpu, 91, true},
                    {"TG0P", "GPU proximity", SensorGroup::gpu, 62, true},
                    {"TB0T", "Battery pack", SensorGroup::battery, 31, true},
                    {"hid:PMU tdie1", "PMU tdie1", SensorGroup::other, 70, true}};
  s.fans = {{0, "Left", 2400, 1200, 6000, std::nullopt, false}, {1, "Right", 3600, 1200, 6000, 3600.0, true}};
  s.power = {{"PSTR", "System total", SensorGroup::other, 14.25, true}};
  s.voltages = {{"VD0R", "DC in", SensorGroup::other, 20.1, true}};
  BatteryInfo battery;
  battery.percent = 80;
  battery.temperature = 31;
  battery.voltage = 12.5;
  battery.amperage = -1;
  battery.health = 0.9;
  battery.cycleCount = 100;
  s.battery = battery;
  return s;
}

// What the machine's sampler reads of `whole` for a plan: a hidden monitor's sample has no power
// and no battery, and only the groups the title needs.
inline Snapshot asPlanned(Snapshot whole, const SamplingPlan& plan) {
  if (!plan.parts.contains(SamplerParts::power)) whole.power.clear();
  if (!plan.parts.contains(SamplerParts::electrical)) whole.voltages.clear();
  if (!plan.parts.contains(SamplerParts::battery)) whole.battery.reset();
  if (!plan.parts.contains(SamplerParts::fans)) whole.fans.clear();
  if (plan.groups) {
    std::erase_if(whole.temperatures, [&](const Reading& reading) { return !plan.groups->contains(reading.group); });
  }
  return whole;
}

class ViewsFixture : public ::testing::Test {
 protected:
  ViewsFixture() : defaults("dev.ostrel.app"), helper(loop) {
    Settings::registerDefaults(defaults);
    L10n::setOverride(Language::english);
    SamplerFactory makeSampler = [this](std::stop_token) -> std::unique_ptr<SamplerSource> {
      auto fake = std::make_unique<FakeSampler>([this] {
        Snapshot s = samplesAsPlanned ? asPlanned(machine, sampler->plans.back()) : machine;
        s.timestamp = loop.now();
        return s;
      });
      sampler = fake.get();
      return fake;
    };
    // The disk and space models take the parts a test sets when they are first used.
    AppModels::DiskServices disk{[this](DiskModel::Parts& parts) {
                                   if (diskParts) diskParts(parts);
                                 },
                                 [this](SpaceOverviewModel::Parts& parts) {
                                   if (overviewParts) overviewParts(parts);
                                 },
                                 [this](SpaceLensModel::Parts& parts) {
                                   if (lensParts) lensParts(parts);
                                 }};
    models = std::make_unique<AppModels>(AppModels::Services{
        Monitor::Parts{loop, defaults, makeSampler, helper, system, notifier, std::nullopt}, nullptr,
        pulseWorld.services(loop, home.path() / "history"), tasks, uninstaller.actions(),
        [this] { return browser.parts(tasks); }, &viewer, std::move(disk)});
    AppModels::install(models.get());
  }
  ~ViewsFixture() override {
    MainWindow::reset();
    AppModels::install(nullptr);
    L10n::setOverride(std::nullopt);
    tasks->discard();
  }

  // Makes the monitor publish: the popover counts as open, the loop samples a few times.
  void publish(double seconds = 6) {
    models->monitor().popoverOpen = true;
    models->monitor().visibilityChanged();
    loop.advance(seconds);
  }

  // Publishes samples of a machine whose fan helper was never installed, once the monitor has
  // read that state.
  void publishWithoutHelper() {
    publish();
    models->monitor().refreshHelper();
    loop.run();
    ASSERT_EQ(models->monitor().helperState(), HelperState::notInstalled);
  }

  // Runs posted events and deletes what the views replaced (deleteLater outside an event loop).
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  template <class T = QWidget>
  static T* named(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromUtf8(name));
  }
  // Every label text below a widget, joined by line feeds.
  static QString texts(QWidget& root) {
    QStringList all;
    for (QLabel* label : root.findChildren<QLabel*>()) all << label->text();
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
      all << button->text() << button->toolTip();
    return all.join('\n');
  }
  // Whether some pixel of the image is close to the colour.
  static bool contains(const QImage& image, const QColor& color, int tolerance = 30) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - color.red()) < tolerance && std::abs(c.green() - color.green()) < tolerance &&
            std::abs(c.blue() - color.blue()) < tolerance)
          return true;
      }
    }
    return false;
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
  Snapshot machine = fixedMachine();
  // Whether each sample holds only what its plan asks for (asPlanned), as the machine's does.
  bool samplesAsPlanned = false;
  FakeSampler* sampler = nullptr;  // the monitor's, once created
  FakeFileViewer viewer;
  std::function<void(DiskModel::Parts&)> diskParts;
  std::function<void(SpaceOverviewModel::Parts&)> overviewParts;
  std::function<void(SpaceLensModel::Parts&)> lensParts;
  std::unique_ptr<AppModels> models;
};

}  // namespace ostrel::testing

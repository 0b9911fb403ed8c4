#include "OstrelApp/Widgets/Shell/LaunchModes.h"

#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Models/Launch/Readiness.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/MainWindow/StandardMenus.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/PngFile.h"
#include "OstrelL10n/L10n.h"
#include "OstrelL10n/SystemErrorText.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

namespace ostrel::LaunchModes {

void renderPreview(AppModels& models, const std::string& dir, std::function<void(bool)> finish,
                   Timing timing, std::optional<QRect> screenArea) {
  Settings::registerDefaults(models.defaults());
  setRenderingPreview(true);
  // The preview shows a reading: the live pulse runs without a holder until the process ends.
  models.systemPulse().start();
  Monitor& monitor = models.monitor();
  bool was = monitor.popoverOpen;
  monitor.popoverOpen = true;
  if (!was) monitor.visibilityChanged();
  // Drawn once the symbols' files are read: the picture shows the symbols, not their placeholders.
  auto draw = [&models, dir, finish, screenArea] {
    auto panel = std::make_unique<PopoverView>(models, true);
    // As it opens on this screen: no taller than its free area leaves the popover.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screenArea.value_or(screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800));
    panel->setRoom(PopoverView::roomIn(area));
    panel->prepareOpening();
    // Shown as the popover is, its scroll bar included where it has one, without reaching a screen.
    panel->setAttribute(Qt::WA_DontShowOnScreen);
    panel->show();
    QImage image(panel->size() * 2, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
      std::cerr << "ostrel: " << tr("the popover could not be drawn; no preview was written") << "\n";
      finish(false);
      return;
    }
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    panel->render(&image);
    const auto path = (std::filesystem::path(dir) / "panel.png").string();
    std::error_code folderError;
    std::filesystem::create_directories(dir, folderError);
    if (folderError) {
      std::cerr << "ostrel: " << tr("could not write %1$@: %2$@", path, systemErrorText(folderError)) << "\n";
      finish(false);
      return;
    }
    if (const auto failed = writePng(image, path)) {
      std::cerr << "ostrel: " << *failed << "\n";
      finish(false);
      return;
    }
    finish(true);
  };
  QTimer::singleShot(timing.previewDelayMs,
                     [draw = std::move(draw)] { Paint::whenSymbolsRead(QCoreApplication::instance(), draw); });
}

namespace {

// The browser pages model of the browser named by "--app" (else Google Chrome), with the memory of
// that browser's program and of its GPU process from one reading of the machine now, filled from
// the two sample files after "--fixture" when they are given.
void openBrowser(AppModels& models, const LaunchArguments& arguments) {
  std::string app = arguments.browserApp();
  std::optional<std::int64_t> memoryKB;
  std::optional<std::int64_t> gpuKB;
  MachinePulse pulse = MachinePulse::sample();
  for (const auto& program : pulse.hogs) {
    if (program.name != app) continue;
    memoryKB = program.memoryKB;
    for (const auto& part : program.parts.value_or(std::vector<MachinePulse::Part>{})) {
      if (part.role != "GPU") continue;
      gpuKB = part.memoryKB;
      break;
    }
    break;
  }
  ChromePagesModel& model = models.browser(app, memoryKB, gpuKB);
  if (auto samples = arguments.fixture()) model.loadFixture(samples->first, samples->second);
}

}  // namespace

void showSecondLaunch(AppModels& models, LaunchArguments arguments) {
  MonitorLoop& loop = models.loop();
  loop.onWorker([&models, &loop, arguments = std::move(arguments)] {
    MainPage page = arguments.startPage();
    loop.onMain([&models, page = std::move(page)] { MainWindow::show(models, page, {}); });
  });
}

void openMainOnly(AppModels& models, const LaunchArguments& arguments, std::function<void(bool)> finish,
                  Timing timing) {
  Settings::registerDefaults(models.defaults());
  // The same menus as in the menu bar's mode, the application menu (and its Quit) included.
  StandardMenus::setApplicationMenu([&models] { MainWindow::show(models, std::nullopt, {}); });
  MainPage page = arguments.startPage();
  // The disk mode loads a saved report or scans; the browser pages fill from their samples; the
  // diagnostics check at once.
  const bool diskMode = arguments.has("--disk");
  const bool noScan = arguments.has("--no-scan");
  if (diskMode) {
    DiskModel& disk = models.disk();
    if (arguments.has("--all")) disk.setScope(DiskModel::Scope::all);
    // The saved report is looked for off the window's thread; without one that fits, a scan starts.
    if (!noScan) {
      disk.loadSaved(std::nullopt, [&disk](bool) {
        if (!disk.report()) disk.scan(std::nullopt);
      });
    }
  }
  if (arguments.has("--chrome-pages")) openBrowser(models, arguments);
  MainWindow::show(models, page, arguments.all());
  if (page.kind == MainPage::Kind::agents && !noScan) models.agents().scan(0);
  auto target = arguments.valueAfter("--snapshot");
  if (!target) return;
  auto start = std::chrono::steady_clock::now();
  // Set when the page was photographed only because its time ran out.
  auto timedOut = std::make_shared<bool>(false);
  auto ready = [&models, start, noScan, diskMode, timedOut, limit = timing.limitSeconds] {
    Readiness::Facts facts;
    facts.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the disk mode scans; the other window modes show what a saved report holds.
    facts.noScan = noScan || !diskMode;
    facts.monitorHasSnapshot = models.monitor().snapshot().has_value();
    facts.monitorCannotSample = models.monitor().samplerProblem().has_value();
    facts.pulseSampled = models.systemPulse().sampled();
    facts.memoryHasBreakdown = models.memoryModel().breakdown().has_value();
    facts.agentsHaveReport = models.agents().report().has_value();
    facts.agentsScanning = models.agents().scanning();
    const MainPage& page = MainWindow::state().page();
    if (page.kind == MainPage::Kind::browser)
      facts.browserHasDiagnosis = models.browser(page.browserApp).diagnosis().has_value();
    if (page.kind == MainPage::Kind::disk) {
      facts.diskHasReport = models.disk().report().has_value();
      facts.diskScanning = models.disk().scanning();
      facts.diskLoadingSaved = models.disk().loadingSaved();
      if (page.diskPage.kind == DiskPage::Kind::overview)
        facts.overviewMeasuring = models.spaceOverview().measuring();
    }
    if (page.kind == MainPage::Kind::space) {
      facts.spaceHasTree = models.spaceLens().tree().has_value();
      facts.spaceScanning = models.spaceLens().scanning();
    }
    if (page.kind == MainPage::Kind::apps) {
      AppsModel& apps = models.apps();
      facts.appsLoading = apps.loading();
      facts.appsLoaded = apps.loaded();
      facts.appsHaveOrphans = apps.orphans().has_value();
    }
    // Photographed with the symbols drawn, not their placeholders.
    if (Paint::symbolsRead() && Readiness::pageReady(page, facts)) return true;
    *timedOut = facts.elapsed > limit;
    return *timedOut;
  };
  // A picture of a page that was still loading is written, and said to be no answer.
  auto written = [finish = std::move(finish), timedOut, path = *target, limit = timing.limitSeconds](bool done) {
    if (done && *timedOut) {
      std::cerr << "ostrel: "
                << tr("the page was not ready within %1$@ s; %2$@ shows it as it was", std::to_string(limit), path)
                << "\n";
      done = false;
    }
    finish(done);
  };
  MainWindow::snapshot(*target, ready, std::move(written), {timing.pollMs, timing.settleMs});
}

void quit(int status) {
  QCoreApplication::exit(status);
}

}  // namespace ostrel::LaunchModes

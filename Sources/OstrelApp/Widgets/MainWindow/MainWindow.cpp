#include "OstrelApp/Widgets/MainWindow/MainWindow.h"

#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Pages/WindowFrame.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/MainWindow/PagePlace.h"
#include "OstrelApp/Widgets/MainWindow/StandardMenus.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/PngFile.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <iostream>
#include <optional>

namespace ostrel {
namespace {

QPointer<MainWindow> theWindow;
MainWindowState* theState = nullptr;

std::string frameKey() {
  return std::string("NSWindow Frame ") + WindowFrame::autosaveName;
}

}  // namespace

MainWindow* MainWindow::window() {
  return theWindow.data();
}

MainWindowState& MainWindow::state() {
  if (theState == nullptr) theState = new MainWindowState;
  return *theState;
}

void MainWindow::reset() {
  delete theWindow.data();
  theWindow = nullptr;
  delete theState;
  theState = nullptr;
}

MainWindow::MainWindow(PageModels& models, bool offscreen, double width)
    : models_(models), offscreen_(offscreen) {
  setWindowTitle("Ostrel");
  setAttribute(Qt::WA_DeleteOnClose, false);
  Paint::darkScheme(*this);
  language_ = models.defaults().string(Settings::language);
  L10n::apply(language_);
  view_ = new MainView(state(), models);
  setCentralWidget(view_);
  StandardMenus::install(*this);
  menuBar()->setStyleSheet("QMenuBar { background: #151828; color: white; }");
  setMinimumSize(800, 580);
  defaultsObserver_ = models.defaults().observe([this] {
    QMetaObject::invokeMethod(
        this, [this] { followLanguage(); }, Qt::QueuedConnection);
  });
  if (offscreen) {
    // The photograph is of the content alone, as on a desktop whose menu bar is not in the window.
    menuBar()->setVisible(false);
    setWindowFlag(Qt::FramelessWindowHint);
    setGeometry(-6000, -6000, static_cast<int>(width), 740);
    return;
  }
  resize(1100, 740);
  std::vector<WindowFrame::Rect> screens;
  for (QScreen* screen : QGuiApplication::screens()) {
    QRect area = screen->availableGeometry();
    screens.push_back({double(area.x()), double(area.y()), double(area.width()), double(area.height())});
  }
  auto saved = models.defaults().string(frameKey());
  auto frame = saved ? WindowFrame::parse(*saved) : std::nullopt;
  if (frame && WindowFrame::usable(*frame, screens)) {
    setGeometry(int(frame->x), int(frame->y), int(frame->width), int(frame->height));
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(550, 370));
  }
}

MainWindow::~MainWindow() {
  models_.defaults().unobserve(defaultsObserver_);
}

void MainWindow::followLanguage() {
  auto language = models_.defaults().string(Settings::language);
  if (language == language_) return;
  language_ = language;
  L10n::apply(language_);
  StandardMenus::install(*this);
  std::optional<PagePlace> kept;
  if (view_ != nullptr && view_->pageWidget() != nullptr) kept = PagePlace::of(*view_->pageWidget());
  view_ = new MainView(state(), models_);
  setCentralWidget(view_);  // deletes the view of the old language
  if (kept && view_->pageWidget() != nullptr) kept->restore(*view_->pageWidget());
}

void MainWindow::show(PageModels& models, const std::optional<MainPage>& page,
                      const std::vector<std::string>& arguments) {
  if (page) state().setPage(*page);
  LaunchArguments launch(arguments);
  if (!theWindow) theWindow = new MainWindow(models, launch.offscreen(), launch.snapshotWidth());
  MainWindow* window = theWindow.data();
  window->setWindowTitle("Ostrel");
  Monitor& monitor = models.monitor();
  bool was = monitor.windowOpen;
  monitor.windowOpen = true;
  if (!was) monitor.visibilityChanged();
  if (window->offscreen_) {
    window->QMainWindow::show();
    if (QGuiApplication::platformName() != "offscreen") window->lower();
  } else {
    window->QMainWindow::show();
    window->raise();
    window->activateWindow();
  }
}

void MainWindow::setVisibleToMonitor(bool visible) {
  Monitor& monitor = models_.monitor();
  if (monitor.windowOpen == visible) return;
  monitor.windowOpen = visible;
  monitor.visibilityChanged();
}

void MainWindow::saveFrame() {
  if (offscreen_) return;
  QRect frame = geometry();
  Settings::store(models_.defaults(), frameKey(),
                  WindowFrame::text(
                      {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())}));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveFrame();
  setVisibleToMonitor(false);
  models_.stopBrowserChecks();
  models_.leaveSpaceOverview();
  emit closing();
  event->accept();  // hides; the window is kept
}

// Minimising stands in for full occlusion: a minimised window is not seen.
void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) setVisibleToMonitor(isVisible() && !isMinimized());
  QMainWindow::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  setVisibleToMonitor(!isMinimized());
  QMainWindow::showEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event) {
  setVisibleToMonitor(false);
  QMainWindow::hideEvent(event);
}

void MainWindow::snapshot(const std::string& path, std::function<bool()> ready,
                          std::function<void(bool)> finish, SnapshotTiming timing) {
  QTimer::singleShot(timing.pollMs, [path, ready, finish, timing] {
    if (!ready()) {
      snapshot(path, ready, finish, timing);
      return;
    }
    QTimer::singleShot(timing.settleMs, [path, finish] {
      MainWindow* window = theWindow.data();
      if (window == nullptr || window->centralWidget() == nullptr) {
        std::cerr << "ostrel: " << ostrel::tr("no main window to photograph; %1$@ was not written", path) << "\n";
        finish(false);
        return;
      }
      QImage image = window->centralWidget()->grab().toImage();
      if (image.isNull()) {
        std::cerr << "ostrel: " << ostrel::tr("the main window could not be drawn; %1$@ was not written", path) << "\n";
        finish(false);
        return;
      }
      if (const auto failed = writePng(image, path)) {
        std::cerr << "ostrel: " << *failed << "\n";
        finish(false);
        return;
      }
      finish(true);
    });
  });
}

}  // namespace ostrel

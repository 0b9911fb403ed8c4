#include "OstrelApp/Widgets/MainWindow/MainWindow.h"

#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Pages/MainViewRules.h"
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
#include "Platform/SystemPaths.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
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
  setWindowTitle(QString::fromStdString(MainViewRules::windowTitle(SystemPaths::home(), SystemPaths::loginHome())));
  setAttribute(Qt::WA_DeleteOnClose, false);
  Paint::darkScheme(*this);
  language_ = models.defaults().string(Settings::language);
  L10n::apply(language_);
  // On a screen, the view makes its sidebar and its page over the next turns, so that opening holds
  // the window's thread for no long turn; the window shows itself after them, so that its first
  // frame has its page. A window drawn offscreen for its picture is made at once: no one uses it
  // meanwhile, and its picture waits for what it shows anyway.
  view_ = offscreen ? new MainView(state(), models) : new MainView(state(), models, [this] { present(); });
  setCentralWidget(view_);
  StandardMenus::install(*this);
  menuBar()->setStyleSheet("QMenuBar { background: #151828; color: white; }");
  setMinimumSize(int(WindowFrame::minimumWidth), int(WindowFrame::minimumHeight));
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
  auto saved = models.defaults().string(frameKey());
  place(saved ? WindowFrame::parse(*saved) : std::nullopt, WindowFrame::assumedDecoration);
}

namespace {

// The free area of each screen, and which of them the window opens on: the one under the pointer,
// else the primary one.
std::vector<WindowFrame::Rect> freeAreas(std::size_t& opensOn) {
  std::vector<WindowFrame::Rect> free;
  opensOn = 0;
  QScreen* chosen = QGuiApplication::screenAt(QCursor::pos());
  if (chosen == nullptr) chosen = QGuiApplication::primaryScreen();
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == chosen) opensOn = free.size();
    const QRect area = screen->availableGeometry();
    free.push_back({double(area.x()), double(area.y()), double(area.width()), double(area.height())});
  }
  return free;
}

}  // namespace

void MainWindow::place(const std::optional<WindowFrame::Rect>& saved, const WindowFrame::Decoration& decoration) {
  std::size_t on = 0;
  const std::vector<WindowFrame::Rect> free = freeAreas(on);
  const WindowFrame::Rect frame = WindowFrame::opening(free, saved, decoration, on);
  // On a screen too small for the minimum size, the window may be as small as the screen lets it.
  setMinimumSize(std::min(int(WindowFrame::minimumWidth), int(frame.width)),
                 std::min(int(WindowFrame::minimumHeight), int(frame.height)));
  setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
}

bool MainWindow::moveInsideScreen() {
  const QRect outer = frameGeometry(), inner = geometry();
  if (outer == inner) return false;  // the window manager has not said what it draws around it
  if (windowState() != Qt::WindowNoState) return true;  // maximised or full screen: the desktop's place
  const WindowFrame::Decoration decoration{double(inner.left() - outer.left()), double(inner.top() - outer.top()),
                                           double(outer.right() - inner.right()),
                                           double(outer.bottom() - inner.bottom())};
  std::size_t on = 0;
  const WindowFrame::Rect now{double(inner.x()), double(inner.y()), double(inner.width()), double(inner.height())};
  if (!WindowFrame::fits(now, decoration, freeAreas(on))) place(std::nullopt, decoration);
  return true;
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
  // Asking the old view for its page ends its building, the window's showing included.
  std::optional<PagePlace> kept;
  if (QWidget* page = view_->pageWidget()) kept = PagePlace::of(*page);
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
  window->setWindowTitle(
      QString::fromStdString(MainViewRules::windowTitle(SystemPaths::home(), SystemPaths::loginHome())));
  Monitor& monitor = models.monitor();
  bool was = monitor.windowOpen;
  monitor.windowOpen = true;
  if (!was) monitor.visibilityChanged();
  // A window still building shows itself when it has its page.
  if (!window->view_->building()) window->present();
}

void MainWindow::present() {
  QMainWindow::show();
  if (offscreen_) {
    if (QGuiApplication::platformName() != "offscreen") lower();
  } else {
    raise();
    activateWindow();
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
  // The window was placed for a frame of an assumed size; once the window manager has drawn its
  // own (it says so as it maps the window, the window moving into its frame), a window that no
  // longer fits with it is placed again with it, once.
  if (!offscreen_ && !placedWithFrame_)
    QTimer::singleShot(0, this, [this] { placedWithFrame_ = placedWithFrame_ || moveInsideScreen(); });
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (!offscreen_ && !placedWithFrame_ && isVisible()) placedWithFrame_ = moveInsideScreen();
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
      if (window != nullptr) window->view_->finishBuilding();  // the picture is of the whole window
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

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
#include "OstrelApp/Widgets/Support/ScreenAreas.h"
#include "OstrelApp/Widgets/Support/WindowManager.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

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

namespace {

// What the window's scroller holds: the view, filling it. It lays out nothing itself, so the
// scroller keeps it at its minimum size alone, not at the height the view's wrapped texts would
// take at that width.
class ViewHolder : public QWidget {
 public:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!child->isHidden()) child->setGeometry(rect());
  }
};

}  // namespace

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
  if (!offscreen) {
    // A monitor that goes or changes while the window is shown may leave the window off the
    // screens: it is placed again where it no longer fits.
    const auto follow = [this](QScreen* screen) {
      if (screen != nullptr) {
        connect(screen, &QScreen::geometryChanged, this, &MainWindow::screensChanged, Qt::UniqueConnection);
        connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::screensChanged, Qt::UniqueConnection);
      }
      screensChanged();
    };
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, follow);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { screensChanged(); });
  }
  scroller_ = new QScrollArea;
  scroller_->setObjectName("windowScroller");
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setFocusPolicy(Qt::NoFocus);
  scroller_->setWidgetResizable(true);
  scroller_->viewport()->setAutoFillBackground(false);
  scroller_->setWidget(new ViewHolder);
  view_->setParent(scroller_->widget());
  setCentralWidget(scroller_);
  StandardMenus::install(*this);
  menuBar()->setStyleSheet("QMenuBar { background: #151828; color: white; }");
  setMinimumSize(int(WindowFrame::minimumWidth), int(WindowFrame::minimumHeight));
  holdView();
  defaultsObserver_ = models.defaults().observe([this] {
    QMetaObject::invokeMethod(
        this, [this] { followLanguage(); }, Qt::QueuedConnection);
  });
  if (offscreen) {
    // The photograph is of the content alone, as on a desktop whose menu bar is not in the window.
    menuBar()->setVisible(false);
    holdView();
    setWindowFlag(Qt::FramelessWindowHint);
    setGeometry(-6000, -6000, static_cast<int>(width), 740);
    return;
  }
  auto saved = models.defaults().string(frameKey());
  place(saved ? WindowFrame::parse(*saved) : std::nullopt, WindowFrame::assumedDecoration);
}

namespace {

// The free area of each screen (what the panels leave, ScreenAreas), and which of them the window
// opens on: the one under the pointer, else the primary one.
std::vector<WindowFrame::Rect> freeAreas(std::size_t& opensOn) {
  std::vector<WindowFrame::Rect> free;
  opensOn = 0;
  QScreen* chosen = ScreenAreas::screenAt(QCursor::pos());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == chosen) opensOn = free.size();
    const QRect area = ScreenAreas::freeArea(*screen);
    free.push_back({double(area.x()), double(area.y()), double(area.width()), double(area.height())});
  }
  return free;
}

// What the screens are now: each one's whole and free area, in order.
std::vector<QRect> screensNow() {
  std::vector<QRect> screens;
  for (QScreen* screen : QGuiApplication::screens()) {
    screens.push_back(screen->geometry());
    screens.push_back(ScreenAreas::freeArea(*screen));
  }
  return screens;
}

WindowFrame::Rect frameRect(const QRect& rect) {
  return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

}  // namespace

void MainWindow::place(const std::optional<WindowFrame::Rect>& saved, const WindowFrame::Decoration& decoration) {
  std::size_t on = 0;
  const std::vector<WindowFrame::Rect> free = freeAreas(on);
  placedOn_ = screensNow();
  const WindowFrame::Rect frame = WindowFrame::opening(free, saved, decoration, on);
  // On a screen too small for the minimum size, the window may be as small as the screen lets it.
  setMinimumSize(std::min(int(WindowFrame::minimumWidth), int(frame.width)),
                 std::min(int(WindowFrame::minimumHeight), int(frame.height)));
  setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
}

std::optional<WindowFrame::Decoration> MainWindow::decoration() const {
  const QRect outer = frameGeometry(), inner = geometry();
  if (outer == inner) return std::nullopt;  // the window manager has not said what it draws around it
  return WindowFrame::Decoration{double(inner.left() - outer.left()), double(inner.top() - outer.top()),
                                 double(outer.right() - inner.right()), double(outer.bottom() - inner.bottom())};
}

bool MainWindow::moveInsideScreen() {
  const auto drawn = decoration();
  if (!drawn) return false;
  if (windowState() != Qt::WindowNoState) return true;  // maximised or full screen: the desktop's place
  std::size_t on = 0;
  if (!WindowFrame::fits(frameRect(geometry()), *drawn, freeAreas(on))) place(std::nullopt, *drawn);
  return true;
}

void MainWindow::placeAgainOnChangedScreens() {
  if (offscreen_ || screensNow() == placedOn_) return;
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;  // the desktop's place
  // Where it was, when that still fits the screens as they are; else inside the free area of the
  // screen under the pointer.
  place(frameRect(geometry()), decoration().value_or(WindowFrame::assumedDecoration));
}

void MainWindow::holdView() {
  const int bar = menuBar()->isHidden() ? 0 : menuBar()->sizeHint().height();
  QWidget* holder = scroller_->widget();
  holder->setMinimumSize(int(WindowFrame::minimumWidth), int(WindowFrame::minimumHeight) - bar);
  view_->setGeometry(holder->rect());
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
  // The view of the old language goes once this turn is over, as a replaced central widget would.
  view_->hide();
  view_->deleteLater();
  view_ = new MainView(state(), models_);
  view_->setParent(scroller_->widget());
  holdView();
  view_->show();
  if (kept && view_->pageWidget() != nullptr) kept->restore(*view_->pageWidget());
}

void MainWindow::screensChanged() {
  // Only while it is shown: a kept window is placed again as it is shown.
  if (!isVisible() || isMinimized()) return;
  // Once the change has reached every screen (one goes, the next takes over its place).
  QTimer::singleShot(0, this, [this] {
    if (!isVisible() || offscreen_) return;
    const auto drawn = decoration().value_or(WindowFrame::assumedDecoration);
    std::size_t on = 0;
    if (windowState() == Qt::WindowNoState && !WindowFrame::fits(frameRect(geometry()), drawn, freeAreas(on)))
      place(std::nullopt, drawn);
    else
      placedOn_ = screensNow();
  });
}

void MainWindow::show(PageModels& models, const std::optional<MainPage>& page,
                      const std::vector<std::string>& arguments) {
  if (page) state().setPage(*page);
  LaunchArguments launch(arguments);
  if (!theWindow) theWindow = new MainWindow(models, launch.offscreen(), launch.snapshotWidth());
  MainWindow* window = theWindow.data();
  // A kept window comes back where it was, unless the screens changed since and it no longer fits.
  if (!window->isVisible() || window->isMinimized()) window->placeAgainOnChangedScreens();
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
  if (offscreen_) {
    QMainWindow::show();
    if (QGuiApplication::platformName() != "offscreen") lower();
    return;
  }
  // Restored, on the workspace the user is on, raised and focused: by every way that opens it.
  WindowManager::bringToUser(*this);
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
  // own, a window that no longer fits with it is placed again with it, once. The manager says what
  // it draws before it maps the window: by its first exposure, or as the window moves into its
  // frame (a manager that keeps the window where it asked to be moves it not at all).
  if (!offscreen_ && !placedWithFrame_) {
    if (QWindow* handle = windowHandle()) {
      handle->removeEventFilter(this);
      handle->installEventFilter(this);
    }
    QTimer::singleShot(0, this, [this] { placedWithFrame_ = placedWithFrame_ || moveInsideScreen(); });
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle() && !offscreen_ && !placedWithFrame_ &&
      isVisible())
    QTimer::singleShot(0, this, [this] { placedWithFrame_ = placedWithFrame_ || moveInsideScreen(); });
  return QMainWindow::eventFilter(watched, event);
}

// Return and Enter press the button the keyboard is on, as Space does: a window's buttons, unlike a
// dialog's, have no default button to hand these keys to, so they come back unused.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (button != nullptr && button->window() == this && button->isEnabled() && button->isVisible()) {
      button->click();
      event->accept();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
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

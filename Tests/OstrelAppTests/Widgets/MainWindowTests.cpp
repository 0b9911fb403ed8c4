#include "OstrelApp/Widgets/Agents/AreaPage.h"
#include "OstrelApp/Widgets/Agents/DiagnosticsHome.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"

#include "AppFixture.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Disk/DiskCategoryPage.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"
#include "OstrelApp/Widgets/MainWindow/StandardMenus.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Settings/SettingsPage.h"
#include "OstrelApp/Widgets/Support/AccessibleValue.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "Platform/SystemPaths.h"
#include "QtEnvironment.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "OstrelL10n/L10n.h"

namespace ostrel {
namespace {

class MainWindowTest : public testing::AppFixture {
 protected:
  MainWindow& open(std::optional<MainPage> page = std::nullopt) {
    MainWindow::show(*models, page, {"Ostrel", "--offscreen"});
    loop.run();
    return *MainWindow::window();
  }
  WindowPage* shownPage() { return qobject_cast<WindowPage*>(MainWindow::window()->view().pageWidget()); }
  // Opens the window on a screen, with its menu bar: it makes its parts over the loop's next turns
  // and shows itself after them.
  void openOnScreen(const MainPage& page) {
    MainWindow::show(*models, page, {"Ostrel"});
    ASSERT_TRUE(testing::runUntil([] { return MainWindow::window()->isVisible(); }));
  }
};

TEST_F(MainWindowTest, RoutesEveryPageToItsFrame) {
  open();
  ASSERT_NE(shownPage(), nullptr);
  EXPECT_EQ(shownPage()->title(), "Overview");
  MainWindow::state().setPage(MainPage::fans());
  ASSERT_NE(shownPage(), nullptr);
  EXPECT_EQ(shownPage()->title(), "Fans");
  ASSERT_NE(shownPage()->subtitleLabel(), nullptr);
  EXPECT_EQ(shownPage()->subtitleLabel()->text(),
            "Choose how fast each fan runs. Settings stay when Ostrel quits or updates.");
  MainWindow::state().setPage(MainPage::settings());
  EXPECT_TRUE(shownPage()->subtitleLabel()->text().startsWith("Ostrel "));
  MainWindow::state().setPage(MainPage::disk(DiskPage::of(CleanCategory::xcode)));
  EXPECT_NE(qobject_cast<DiskCategoryPage*>(MainWindow::window()->view().pageWidget()), nullptr);
  // The diagnostics pages bring their own header.
  MainWindow::state().setPage(MainPage::agents(SidebarEntry::of(Area::mcp)));
  EXPECT_NE(qobject_cast<AreaPage*>(MainWindow::window()->view().pageWidget()), nullptr);
  MainWindow::state().setPage(MainPage::agents(SidebarEntry::home()));
  EXPECT_NE(qobject_cast<DiagnosticsHome*>(MainWindow::window()->view().pageWidget()), nullptr);
}

// No part of a page becomes a window of its own before the page takes it: Qt's platform was then
// asked to move that window into the page, and its offscreen platform said "This plugin does not
// support setParent!" (the diagnostics' scan strip while a check runs, the load chart once the
// recorder holds two readings).
TEST_F(MainWindowTest, NoPartOfAPageBecomesAWindowOfItsOwn) {
  static std::vector<std::string> logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        logged.push_back(text.toStdString());
      });
  testing::recordLoads(models->pulseRecorder(), {120, 60});
  models->pulseRecorder().start();
  loop.run();
  ASSERT_EQ(models->pulseRecorder().recent().size(), 2u);
  for (const MainPage& page : {MainPage::agents(SidebarEntry::home()), MainPage::agents(SidebarEntry::of(Area::hooks)),
                               MainPage::overview(), MainPage::memory(), MainPage::fans()}) {
    open(page);
    QApplication::processEvents();
  }
  ASSERT_TRUE(models->agents().scanning() || models->agents().report()) << "the check ran";
  qInstallMessageHandler(previous);
  for (const std::string& line : logged) EXPECT_EQ(line.find("setParent"), std::string::npos) << line;
}

TEST_F(MainWindowTest, PageChangesFadeInUnlessMotionIsReduced) {
  open(MainPage::fans());
  MainView& view = MainWindow::window()->view();
  EXPECT_FALSE(view.pageAnimating());  // the first page just appears
  MainWindow::state().setPage(MainPage::overview());
  EXPECT_TRUE(view.pageAnimating());
  EXPECT_NE(view.pageWidget()->graphicsEffect(), nullptr);
  // The fans page fades out over the overview fading in, then goes.
  ASSERT_NE(view.leavingPage(), nullptr);
  EXPECT_TRUE(view.leavingPage()->isVisible());
  ASSERT_TRUE(testing::runUntil([&] { return !view.pageAnimating() && view.leavingPage() == nullptr; }));
  MainWindow::state().setPage(MainPage::sensors());  // the sensors page has no transition
  EXPECT_FALSE(view.pageAnimating());
  {
    DisplaySettings::Scope still({.reduceMotion = true});
    MainWindow::state().setPage(MainPage::overview());
    EXPECT_FALSE(view.pageAnimating());
    EXPECT_EQ(view.pageWidget()->graphicsEffect(), nullptr);
    EXPECT_EQ(view.leavingPage(), nullptr);
  }
}

TEST_F(MainWindowTest, ClickingASidebarRowOpensItsPage) {
  auto& window = open();
  window.resize(1100, 740);
  QCoreApplication::processEvents();
  const SidebarList& rows = window.view().sidebar().rows();
  std::size_t fans = 0;
  while (rows.items()[fans].title != "Fans") ++fans;
  SidebarRow* row = rows.row(fans);
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_EQ(MainWindow::state().page(), MainPage::fans());
  EXPECT_EQ(shownPage()->title(), "Fans");
  // A pressed row springs toward 0.95; with reduce motion it keeps its size and stands still.
  row = window.view().sidebar().rows().row(fans);
  QTest::mousePress(row, Qt::LeftButton);
  EXPECT_TRUE(row->findChild<AnimatedValue*>()->animating());
  QTest::mouseRelease(row, Qt::LeftButton);
  DisplaySettings::Scope still({.reduceMotion = true});
  QTest::mousePress(row, Qt::LeftButton);
  EXPECT_EQ(row->drawnScale(), 1.0);
  EXPECT_FALSE(row->findChild<AnimatedValue*>()->animating());
  QTest::mouseRelease(row, Qt::LeftButton);
}

// The sidebar refreshes with every sample of the sensors, but reads the memory share only at the
// pulse's pace while the pulse runs; without the pulse, at each sample; always on a worker.
TEST_F(MainWindowTest, TheSidebarsMemoryShareFollowsThePulseWhileItRuns) {
  DisplaySettings::Scope still({.reduceMotion = true});  // the page left goes at once
  const auto proc = home.path() / "proc";
  std::filesystem::create_directories(proc);
  SystemPaths::Scope scope({.proc = proc});
  const auto used = [&](int percent) {
    std::ofstream(proc / "meminfo") << "MemTotal: 1000 kB\nAnonPages: " << percent * 10 << " kB\n";
  };
  const auto sample = [&] {
    models->monitor().sampleNow();
    loop.run();
  };
  const auto shown = [&] {
    for (const auto& item : MainWindow::window()->view().sidebar().rows().items())
      if (item.title == "Memory usage") return item.trailing.value_or("none");
    return std::string("no row");
  };
  used(20);
  open(MainPage::overview());  // its pulse card holds the pulse, which reads at once
  ASSERT_TRUE(models->systemPulse().running());
  sample();
  EXPECT_EQ(shown(), "20%");
  used(30);
  sample();
  EXPECT_EQ(shown(), "20%") << "a sample between two readings of the pulse";
  models->systemPulse().sampleNow();
  loop.run();
  EXPECT_EQ(shown(), "20%") << "shown with the next sample";
  sample();
  EXPECT_EQ(shown(), "30%");

  MainWindow::state().setPage(MainPage::settings());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the overview page goes
  ASSERT_FALSE(models->systemPulse().running()) << models->systemPulse().holders;
  used(40);
  sample();
  EXPECT_EQ(shown(), "40%") << "without the pulse, each sample reads it";

  // /proc is read on a worker, not on the window's thread: until it answers the row keeps the
  // figure it has.
  loop.holdWorkers = true;
  used(50);
  sample();
  EXPECT_EQ(shown(), "40%");
  EXPECT_GE(loop.pendingWorkers(), 1u);
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(shown(), "50%");
}

// A sample that moves the hottest sensor from one band into another repaints the backdrop only
// where it glows: on the Memory page the window's backdrop is not painted again under the page
// (the sidebar's row of the temperature alone is).
TEST_F(MainWindowTest, TheBackdropIsPaintedAgainOnlyWhenItsLookChanges) {
  DisplaySettings::Scope still({.reduceMotion = true});
  struct Painted : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  };
  const auto sample = [&](double celsius) {
    cpu = celsius;
    models->monitor().sampleNow();
    loop.run();
    QCoreApplication::processEvents();
  };
  for (const bool glows : {false, true}) {
    cpu = 60;
    auto& window = open(glows ? MainPage::overview() : MainPage::memory());
    window.resize(1100, 740);
    sample(60);
    QWidget& view = window.view();
    QWidget* shown = window.view().pageWidget();
    const QRect page(shown->mapTo(&view, QPoint(0, 0)), shown->size());
    Painted painted;
    view.installEventFilter(&painted);
    sample(70);
    view.removeEventFilter(&painted);
    if (glows)
      EXPECT_TRUE(painted.region.contains(page)) << "the glow turns orange under the page too";
    else
      EXPECT_FALSE(painted.region.intersects(page)) << "the backdrop looks the same: painted "
                                                    << painted.region.boundingRect().x() << ","
                                                    << painted.region.boundingRect().y() << " "
                                                    << painted.region.boundingRect().width() << "x"
                                                    << painted.region.boundingRect().height();
    MainWindow::reset();
  }
}

TEST_F(MainWindowTest, ErrorBannerOffersRetryOnlyBeforeTheFirstSample) {
  samplerError = "cannot open the SMC device";
  auto& window = open();
  EXPECT_TRUE(window.view().errorBannerShown());
  EXPECT_TRUE(window.view().retryShown());
  samplerError.reset();
  models->monitor().sampleNow();
  loop.run();
  EXPECT_FALSE(window.view().errorBannerShown());  // a successful sampler clears the error
  models->monitor().setLastError("helper unavailable");
  EXPECT_TRUE(window.view().errorBannerShown());
  EXPECT_FALSE(window.view().retryShown());
  models->monitor().setLastError(std::nullopt);
  EXPECT_FALSE(window.view().errorBannerShown());
}

// The tests' home is not the login's: the title names it.
TEST_F(MainWindowTest, TheTitleNamesAHomeOtherThanTheLogins) {
  ASSERT_NE(SystemPaths::home(), SystemPaths::loginHome());
  auto& window = open();
  EXPECT_EQ(window.windowTitle().toStdString(), "Ostrel \u2014 " + SystemPaths::home().string());
}

TEST_F(MainWindowTest, TellsTheMonitorWhetherItCanBeSeen) {
  auto& window = open(MainPage::sensors());
  EXPECT_TRUE(models->monitor().windowOpen);
  EXPECT_TRUE(models->monitor().panelVisible());
  EXPECT_TRUE(models->monitor().snapshot().has_value());
  window.close();
  EXPECT_FALSE(models->monitor().windowOpen);
  EXPECT_FALSE(models->monitor().panelVisible());
  // Shown again without a page: the page it had.
  open();
  EXPECT_EQ(MainWindow::state().page(), MainPage::sensors());
  EXPECT_EQ(MainWindow::window(), &window);
}

TEST_F(MainWindowTest, MenusAreReplacedNotDuplicatedAndSwitchPages) {
  auto& window = open();
  StandardMenus::install(window);
  StandardMenus::install(window);
  QStringList ids;
  for (QAction* action : window.menuBar()->actions()) ids << action->objectName();
  EXPECT_EQ(ids, (QStringList{"ostrel.app", "ostrel.edit", "ostrel.view", "ostrel.window"}));
  QMenu* view = window.menuBar()->actions()[2]->menu();
  QAction* disk = nullptr;
  for (QAction* action : view->actions()) {
    if (action->shortcut() == QKeySequence("Ctrl+5")) disk = action;
  }
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->text(), "Disk Cleanup");
  disk->trigger();
  EXPECT_EQ(MainWindow::state().page(), MainPage::disk(DiskPage::home()));

  // The View menu reaches every page the sidebar lists, in its order; a page with tabs keeps the
  // tab it shows.
  QStringList titles;
  std::map<QString, QAction*> byTitle;
  for (QAction* action : view->actions()) {
    titles << action->text();
    byTitle[action->text()] = action;
  }
  EXPECT_EQ(titles, (QStringList{"Overview", "Sensors", "Fans", "Memory usage", "Browser pages", "Disk Cleanup",
                                 "Space Lens", "Uninstall apps", "AI Agent Diagnostics", "Settings"}));
  const std::pair<const char*, MainPage> opens[] = {{"Memory usage", MainPage::memory()},
                                                    {"Space Lens", MainPage::space(SpaceTab::browse)},
                                                    {"Uninstall apps", MainPage::apps(AppsTab::installed)}};
  for (const auto& [title, page] : opens) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(byTitle.contains(title));
    byTitle[title]->trigger();
    EXPECT_EQ(MainWindow::state().page(), page);
  }
  MainWindow::show(*models, MainPage::space(SpaceTab::large), {});
  byTitle["Space Lens"]->trigger();
  EXPECT_EQ(MainWindow::state().page(), MainPage::space(SpaceTab::large));
}

// The Window menu names what it does as a Linux desktop's title bar does: Maximize, and Restore
// while the window is maximised.
TEST_F(MainWindowTest, TheWindowMenuMaximizesAndRestores) {
  auto& window = open();
  StandardMenus::install(window);
  QMenu* menu = window.menuBar()->actions()[3]->menu();
  QAction* maximize = menu->findChild<QAction*>("ostrel.maximize");
  ASSERT_NE(maximize, nullptr);
  QStringList titles;
  for (QAction* action : menu->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"Close Window", "Minimize", "Maximize"}));
  maximize->trigger();
  ASSERT_TRUE(testing::runUntil([&] { return window.isMaximized(); }));
  emit menu->aboutToShow();
  EXPECT_EQ(maximize->text(), "Restore");
  maximize->trigger();
  ASSERT_TRUE(testing::runUntil([&] { return !window.isMaximized(); }));
  emit menu->aboutToShow();
  EXPECT_EQ(maximize->text(), "Maximize");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Which browser "Browser pages" means is looked up through the process table on a worker, never
// on the window's thread: until the lookup answers, the sidebar's row and the menu's Ctrl+4 open
// the browser the window knows (the first known one, or what an earlier lookup found), then the
// one found. The lookup is the one that finds Chromium installed here.
TEST_F(MainWindowTest, TheBrowserPagesBrowserIsLookedUpOnAWorker) {
  DisplaySettings::Scope still({.reduceMotion = true});
  const auto chromium = home.path() / "root/usr/lib/chromium/chromium";
  std::filesystem::create_directories(chromium.parent_path());
  std::ofstream(chromium) << "";
  std::filesystem::permissions(chromium, std::filesystem::perms::owner_all);
  const auto rowOpens = [] {
    for (const auto& item : MainWindow::window()->view().sidebar().rows().items())
      if (item.title == "Browser pages") return item.page;
    return MainPage::overview();
  };
  const auto ctrl4 = [](MainWindow& window) {
    StandardMenus::install(window);
    for (QAction* action : window.menuBar()->actions()[2]->menu()->actions()) {
      if (action->shortcut() == QKeySequence("Ctrl+4")) action->trigger();
    }
    return MainWindow::state().page();
  };

  loop.holdWorkers = true;
  auto& window = open(MainPage::sensors());
  ASSERT_GE(loop.pendingWorkers(), 1u);
  EXPECT_EQ(rowOpens(), MainPage::browser("Google Chrome"));
  EXPECT_EQ(ctrl4(window), MainPage::browser("Google Chrome"));

  MainWindow::state().setPage(MainPage::sensors());
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(rowOpens(), MainPage::browser("Chromium"));
  EXPECT_EQ(ctrl4(window), MainPage::browser("Chromium"));

  // A window opened again starts from what the last lookup found, its own lookup held.
  delete MainWindow::window();
  loop.holdWorkers = true;
  auto& again = open(MainPage::sensors());
  ASSERT_GE(loop.pendingWorkers(), 1u);
  EXPECT_EQ(rowOpens(), MainPage::browser("Chromium"));
  EXPECT_EQ(ctrl4(again), MainPage::browser("Chromium"));
  loop.holdWorkers = false;
  loop.run();
}

// The popover's Browser pages opens the browser this machine has when chosen, not the one it had
// when the popover was made: Chromium installed meanwhile is the one opened. It is looked up on a
// worker: nothing opens before the lookup answers.
TEST_F(MainWindowTest, ThePopoversBrowserPagesOpensTheBrowserInstalledWhenChosen) {
  open();
  PopoverView popover(*models, false);
  const auto chromium = home.path() / "root/usr/lib/chromium/chromium";
  std::filesystem::create_directories(chromium.parent_path());
  std::ofstream(chromium) << "";
  std::filesystem::permissions(chromium, std::filesystem::perms::owner_all);

  MainWindow::show(*models, MainPage::overview(), {});
  QToolButton* button = nullptr;
  for (auto* found : popover.findChildren<QToolButton*>()) {
    if (found->toolTip() == "Browser pages") button = found;
  }
  ASSERT_NE(button, nullptr);
  loop.holdWorkers = true;
  const size_t pending = loop.pendingWorkers();
  button->click();
  EXPECT_EQ(loop.pendingWorkers(), pending + 1);
  EXPECT_EQ(MainWindow::state().page(), MainPage::overview());
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(MainWindow::state().page(), MainPage::browser("Chromium"));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST_F(MainWindowTest, AChangedLanguageRebuildsTheWindowInIt) {
  auto& window = open(MainPage::sensors());
  QWidget* before = window.view().pageWidget();
  defaults.set("language", std::string("zh-Hans"));
  ASSERT_TRUE(testing::runUntil([&] { return window.view().pageWidget() != before; }));
  EXPECT_EQ(qobject_cast<WindowPage*>(window.view().pageWidget())->title(), "传感器");
  EXPECT_EQ(window.menuBar()->actions()[2]->text(), QString::fromStdString(tr("View")));
  EXPECT_EQ(MainWindow::state().page(), MainPage::sensors());  // the page survives
  defaults.set("language", std::string("en"));
  ASSERT_TRUE(testing::runUntil([&] { return shownPage()->title() == "Sensors"; }));
  L10n::apply(std::nullopt);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A language change rebuilds the menus; a shortcut pressed after it reaches the new menus only
// (the old ones and their actions are gone, not left half-destroyed for the shortcut map).
TEST_F(MainWindowTest, AMenuShortcutAfterALanguageChangeOpensItsPage) {
  for (const char* language : {"zh-Hans", "en"}) {
    openOnScreen(MainPage::settings());
    loop.run();
    MainWindow& window = *MainWindow::window();
    QPointer<SettingsPage> page = window.findChild<SettingsPage*>();
    ASSERT_NE(page, nullptr);
    int index = page->languagePicker()->findData(QString::fromUtf8(language));
    ASSERT_GE(index, 0);
    page->languagePicker()->activated(index);
    // The window is built anew in the chosen language; the old menus go with their deferred deletion.
    ASSERT_TRUE(testing::runUntil([&] { return page.isNull(); }));
    window.activateWindow();
    ASSERT_TRUE(testing::runUntil([&] { return QApplication::activeWindow() == &window; }));
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(MainWindow::state().page(), MainPage::sensors()) << language;
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(MainWindow::state().page(), MainPage::settings()) << language;
  }
  L10n::apply(std::nullopt);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Tab reaches the sidebar's rows, the arrows move between them and Return opens the page; the
// ring shows the row the keyboard is on, and assistive technology reads each row on its own.
TEST_F(MainWindowTest, TheKeyboardWalksTheSidebar) {
  openOnScreen(MainPage::settings());
  loop.run();
  MainWindow& window = *MainWindow::window();
  window.activateWindow();
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::activeWindow() == &window; }));
  window.setFocus();
  QTest::keyClick(&window, Qt::Key_Tab);
  auto* row = qobject_cast<SidebarRow*>(QApplication::focusWidget());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->item().title, "Overview");
  EXPECT_TRUE(FocusRing::shown(*row));
  QTest::keyClick(row, Qt::Key_Down);
  row = qobject_cast<SidebarRow*>(QApplication::focusWidget());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->item().title, "Sensors");
  EXPECT_EQ(row->toolTip(), "Sensors");
  EXPECT_EQ(AccessibleValue::of(*row), "");
  QTest::keyClick(row, Qt::Key_Return);
  EXPECT_EQ(MainWindow::state().page(), MainPage::sensors());
  SidebarRow* sensors = window.view().sidebar().rows().row(1);
  ASSERT_NE(sensors, nullptr);
  QAccessibleInterface* described = QAccessible::queryAccessibleInterface(sensors);
  ASSERT_NE(described, nullptr);
  EXPECT_EQ(described->text(QAccessible::Name), "Sensors");
  EXPECT_EQ(described->text(QAccessible::Value), "Selected");
}

// Return and Enter press the page's button the keyboard is on, as Space does; nothing else is pressed.
TEST_F(MainWindowTest, ReturnPressesTheFocusedButton) {
  openOnScreen(MainPage::settings());
  loop.run();
  MainWindow& window = *MainWindow::window();
  window.activateWindow();
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::activeWindow() == &window; }));
  QPushButton* button = nullptr;
  for (QPushButton* candidate : window.view().pageWidget()->findChildren<QPushButton*>())
    if (candidate->isVisible() && candidate->isEnabled() && !candidate->isCheckable()) {
      button = candidate;
      break;
    }
  ASSERT_NE(button, nullptr);
  // Pressing it may open a sheet or change the page: only its presses are counted.
  int presses = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), button);
    const int before = presses;
    QTest::keyClick(button, key);
    EXPECT_EQ(presses, before + 1) << button->text().toStdString();
  }
}

// At 800 × 600 the sidebar's rows do not all fit: the list scrolls, and a row the keyboard reaches
// below the fold is scrolled into sight.
TEST_F(MainWindowTest, TheSidebarScrollsInASmallWindow) {
  openOnScreen(MainPage::disk(DiskPage::home()));
  loop.run();
  QCoreApplication::processEvents();  // the window is placed for its frame before the user sizes it
  MainWindow& window = *MainWindow::window();
  window.resize(800, 600);
  ASSERT_TRUE(testing::runUntil([&] { return window.height() == 600; }));
  QCoreApplication::processEvents();
  auto* scroll = window.findChild<QScrollArea*>("sidebarScroll");
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());  // the list says it goes on
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  const SidebarList& rows = window.view().sidebar().rows();
  SidebarRow* last = rows.row(rows.items().size() - 1);
  ASSERT_NE(last, nullptr);
  last->setFocus(Qt::TabFocusReason);
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  QRect seen(last->mapTo(scroll->viewport(), QPoint()), last->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(seen));
}

// At the default 1100 × 740 the diagnostics' areas reach below the sidebar's fold: opening the
// window on the last of them scrolls the list so that its selected row is in view, and so does
// choosing it again after going elsewhere.
TEST_F(MainWindowTest, TheSelectedRowIsInTheSidebarsView) {
  const MainPage last = MainPage::agents(SidebarEntry::of(allAreas.back()));
  MainWindow& window = open(last);
  window.resize(1100, 740);
  ASSERT_TRUE(testing::runUntil([&] { return window.height() == 740; }));
  auto* scroll = window.findChild<QScrollArea*>("sidebarScroll");
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rows do not all fit";
  const auto selectedInView = [&] {
    const SidebarList& rows = window.view().sidebar().rows();
    for (std::size_t index = 0; index < rows.items().size(); ++index) {
      SidebarRow* row = rows.row(index);
      if (row == nullptr || !row->item().selected) continue;
      const QRect seen(row->mapTo(scroll->viewport(), QPoint()), row->size());
      return scroll->viewport()->rect().contains(seen);
    }
    return false;
  };
  EXPECT_TRUE(testing::runUntil(selectedInView));
  scroll->verticalScrollBar()->setValue(0);
  MainWindow::state().setPage(MainPage::agents(SidebarEntry::home()));
  MainWindow::state().setPage(last);
  EXPECT_TRUE(testing::runUntil(selectedInView));
}

// Opening the diagnostics' areas one after another through the sidebar, as a user clicks them, at
// the default and the smallest height: a row the user clicks whole in view leaves the list where it
// is, and where the list has to move for a row cut at its lower edge it stops where an entry
// begins, so that no row is left cut under the brand above the list. (Where the user scrolls the
// list, it stays where the user left it.)
TEST_F(MainWindowTest, OpeningAreasKeepsTheSidebarInPlace) {
  for (int height : {740, 580}) {
    MainWindow& window = open(MainPage::overview());
    window.resize(1100, height);
    ASSERT_TRUE(testing::runUntil([&] { return window.height() == height; }));
    QCoreApplication::processEvents();
    auto* scroll = window.findChild<QScrollArea*>("sidebarScroll");
    ASSERT_NE(scroll, nullptr);
    QScrollBar& bar = *scroll->verticalScrollBar();
    const auto inView = [&](QWidget* entry) { return QRect(entry->mapTo(scroll->viewport(), QPoint()), entry->size()); };
    const auto click = [&](const std::string& title) {
      const SidebarList& rows = window.view().sidebar().rows();
      for (std::size_t index = 0; index < rows.items().size(); ++index) {
        SidebarRow* row = rows.row(index);
        if (row == nullptr || row->item().title != title) continue;
        // Below the fold the user scrolls down first.
        if (!inView(row).intersects(scroll->viewport()->rect())) bar.setValue(bar.maximum());
        const bool whole = scroll->viewport()->rect().contains(inView(row));
        const int before = bar.value();
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(testing::runUntil([&] {
          const SidebarList& now = window.view().sidebar().rows();
          for (std::size_t at = 0; at < now.items().size(); ++at) {
            if (now.row(at) != nullptr && now.row(at)->item().selected)
              return now.row(at)->item().title == title && scroll->viewport()->rect().contains(inView(now.row(at)));
          }
          return false;
        })) << title << " at " << height;
        if (whole) {
          EXPECT_EQ(bar.value(), before) << title << " at " << height;
        } else if (bar.value() != before) {
          bool entryAtTop = false;
          for (std::size_t at = 0; at < rows.items().size(); ++at) entryAtTop |= inView(rows.entry(at)).top() == 0;
          EXPECT_TRUE(entryAtTop) << title << " at " << height << ": the top row is cut at " << bar.value()
                                  << " (from " << before << ")";
        }
        return;
      }
      FAIL() << "no row " << title;
    };
    click("Smart Check");
    ASSERT_TRUE(testing::runUntil([&] { return bar.maximum() > 0; }))
        << "the areas do not reach below the fold at " << height;
    std::vector<std::string> areas;
    for (const auto& item : window.view().sidebar().rows().items()) {
      if (item.indent) areas.push_back(item.title);
    }
    ASSERT_EQ(areas.size(), allAreas.size());
    for (const auto& title : areas) click(title);
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) click(*it);
    MainWindow::reset();
  }
}

// A new snapshot every second: the rows are built again, and a row painted again, only when a
// figure it shows changed.
TEST(MainSidebarTest, ARefreshRepaintsOnlyTheRowWhoseFigureChanged) {
  MainSidebar sidebar([](const MainPage&) {});
  sidebar.resize(260, 900);
  Sidebar::Inputs inputs;
  inputs.page = MainPage::sensors();
  inputs.snapshot = testing::sample(50, 40, {2000});
  sidebar.refresh(inputs);
  sidebar.show();
  QCoreApplication::processEvents();

  const SidebarList& rows = sidebar.rows();
  std::vector<QWidget*> built;
  std::map<QObject*, int> paints;
  struct Counter : QObject {
    std::map<QObject*, int>* paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++(*paints)[watched];
      return false;
    }
  } counter;
  counter.paints = &paints;
  std::size_t overview = 0;
  for (std::size_t i = 0; i < rows.items().size(); ++i) {
    built.push_back(rows.entry(i));
    rows.entry(i)->installEventFilter(&counter);
    if (rows.items()[i].page == MainPage::overview() && !rows.items()[i].header) overview = i;
  }
  const auto builtNow = [&] {
    std::vector<QWidget*> entries;
    for (std::size_t i = 0; i < rows.items().size(); ++i) entries.push_back(rows.entry(i));
    return entries;
  };

  // Other figures, the same rounded texts: nothing is built or painted.
  inputs.snapshot = testing::sample(50.3, 41, {2000.4});
  sidebar.refresh(inputs);
  QCoreApplication::processEvents();
  EXPECT_EQ(builtNow(), built);
  EXPECT_TRUE(paints.empty());

  // The hottest sensor moves on: its row alone is painted.
  inputs.snapshot = testing::sample(61, 41, {2000.4});
  sidebar.refresh(inputs);
  QCoreApplication::processEvents();
  EXPECT_EQ(builtNow(), built);
  EXPECT_EQ(rows.row(overview)->item().trailing, "61°C");
  EXPECT_EQ(paints, (std::map<QObject*, int>{{rows.entry(overview), 1}}));
}

// Where the list stops for a selected row: entries begin at 0, 40, 80, 119 and 159 (a header at
// 80), the rows are 38 high and the view 100 high, scrolling up to 120.
TEST(MainSidebarTest, RevealOffsetStopsWhereAnEntryBegins) {
  const std::vector<int> tops{0, 40, 80, 119, 159};
  struct Case {
    int top, bottom, offset, maximum, expected;
    const char* what;
  };
  for (const Case& c : std::initializer_list<Case>{
           {40, 78, 0, 120, 0, "whole in view: the list stays"},
           {40, 78, 13, 120, 13, "whole in view at an offset the user scrolled to: it stays"},
           {80, 118, 0, 120, 40, "cut at the lower edge: the next entry start with 8 to spare"},
           {119, 157, 40, 120, 80, "below: the first start showing it with room"},
           {159, 197, 0, 120, 119, "the last row: the start within reach"},
           {0, 38, 60, 120, 0, "above the view: the list opens at the start"},
           {119, 157, 150, 200, 80, "above the view: the entry 8 above it leads (its header)"},
           {159, 197, 0, 90, 90, "no start within reach: the least scroll"},
       }) {
    EXPECT_EQ(MainSidebar::revealOffset(tops, c.top, c.bottom, c.offset, 100, c.maximum), c.expected) << c.what;
  }
  // The list's end: 209 (the last row's end and 12) in a view 100 high reaches 109; 10 more put the
  // entry at 119 at the top. A list that fits, or that ends on an entry's start, takes nothing.
  EXPECT_EQ(MainSidebar::endSpace(tops, 209, 100), 10);
  EXPECT_EQ(MainSidebar::endSpace(tops, 180, 180), 0);
  EXPECT_EQ(MainSidebar::endSpace(tops, 219, 100), 0);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// The parts of `page` that the user cannot reach at the window's size: a button counts as reached
// when it lies inside the window, or inside a scrolled list that itself lies inside the window
// (scrolling brings it into view). Named by class, object name and text.
std::vector<std::string> unreachableButtons(QWidget& window, QWidget& page) {
  std::vector<std::string> cut;
  const QRect inside = window.rect();
  for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&window)) continue;
    QWidget* seen = button;  // the part whose place in the window tells whether the button is reached
    for (QWidget* up = button->parentWidget(); up != nullptr && up != &window; up = up->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
      // The window's own scroller counts not: at the minimum size it has nothing to scroll.
      if (area != nullptr && area->viewport() == up && area->objectName() != "windowScroller") seen = up;
    }
    const QRect place(seen->mapTo(&window, QPoint()), seen->size());
    if (seen->size().isEmpty() || !inside.contains(place))
      cut.push_back(std::string(button->metaObject()->className()) + " " + button->objectName().toStdString() +
                    " \"" + button->text().toStdString() + "\" at " + std::to_string(place.x()) + "," +
                    std::to_string(place.y()) + " " + std::to_string(place.width()) + "x" +
                    std::to_string(place.height()));
  }
  return cut;
}

class SmallWindowTest : public testing::AppFixture {
 protected:
  ~SmallWindowTest() override { L10n::apply(std::nullopt); }

  // Shows `page` in the open window and lets its first work settle; the page's widget.
  QWidget* showPage(const MainPage& page) {
    MainWindow::state().setPage(page);
    for (int round = 0; round < 3; ++round) {
      loop.run();
      tasks->run();
      QCoreApplication::processEvents();
    }
    return MainWindow::window()->view().pageWidget();
  }
};

// At its minimum size, which fits an 800 × 600 screen with a panel, every page's actions are in
// the window or in a list that scrolls, in English and in Chinese.
TEST_F(SmallWindowTest, EveryPagesActionsAreReachableAtTheMinimumSize) {
  DisplaySettings::Scope still({.reduceMotion = true});  // pages stand where they are laid out
  std::vector<MainPage> pages = {MainPage::overview(),
                                 MainPage::sensors(),
                                 MainPage::fans(),
                                 MainPage::memory(),
                                 MainPage::browser("Chromium"),
                                 MainPage::disk(DiskPage::home()),
                                 MainPage::disk(DiskPage::of(CleanCategory::xcode)),
                                 MainPage::space(SpaceTab::browse),
                                 MainPage::space(SpaceTab::large),
                                 MainPage::space(SpaceTab::duplicates),
                                 MainPage::apps(AppsTab::installed),
                                 MainPage::apps(AppsTab::leftovers),
                                 MainPage::agents(SidebarEntry::home()),
                                 MainPage::agents(SidebarEntry::of(Area::hooks)),
                                 MainPage::settings()};
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    MainWindow::reset();
    defaults.set("language", std::string(language));
    MainWindow::show(*models, MainPage::overview(), {"Ostrel"});
    loop.run();
    MainWindow& window = *MainWindow::window();
    EXPECT_LE(window.minimumWidth(), 780);
    EXPECT_LE(window.minimumHeight(), 520);
    window.resize(window.minimumSize());
    ASSERT_TRUE(testing::runUntil([&] { return window.size() == window.minimumSize(); }));
    for (const MainPage& page : pages) {
      QWidget* shown = showPage(page);
      ASSERT_NE(shown, nullptr);
      SCOPED_TRACE(shown->metaObject()->className());
      for (const std::string& cut : unreachableButtons(window, *shown)) ADD_FAILURE() << cut;
    }
  }
}

// What of `page` a window smaller than the usable minimum squeezes: a widget that reaches past
// its parent (the contents of a list that scrolls excepted), a button narrower than its text.
std::vector<std::string> squeezed(QWidget& page) {
  std::vector<std::string> found;
  const auto name = [](const QWidget& widget) {
    return std::string(widget.metaObject()->className()) + " " + widget.objectName().toStdString();
  };
  for (QWidget* widget : page.findChildren<QWidget*>()) {
    QWidget* parent = widget->parentWidget();
    if (!widget->isVisibleTo(&page) || widget->isWindow() || parent == nullptr) continue;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget()); area && area->viewport() == parent)
      continue;
    if (!parent->rect().contains(widget->geometry()))
      found.push_back(name(*widget) + " past " + name(*parent));
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty() &&
                                                                button->width() < button->sizeHint().width())
      found.push_back(name(*widget) + " \"" + button->text().toStdString() + "\" cut");
  }
  return found;
}

// On screens smaller than the usable minimum (640 × 480, and 1024 × 600 at a scale of 1.5, each
// less a panel and the frame), the window is as small as the screen and its view scrolls, laid out
// at the usable minimum: no page is squeezed below what it lays out in.
TEST_F(SmallWindowTest, OnAScreenSmallerThanTheMinimumTheViewScrollsUnsqueezed) {
  DisplaySettings::Scope still({.reduceMotion = true});
  MainWindow::show(*models, MainPage::overview(), {"Ostrel"});
  loop.run();
  MainWindow& window = *MainWindow::window();
  const std::vector<MainPage> pages = {MainPage::space(SpaceTab::browse), MainPage::space(SpaceTab::large),
                                       MainPage::space(SpaceTab::duplicates), MainPage::disk(DiskPage::overview()),
                                       MainPage::settings()};
  for (const QSize size : {QSize(632, 413), QSize(675, 343)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    window.setMinimumSize(size);  // as the placement does on such a screen
    window.resize(size);
    ASSERT_TRUE(testing::runUntil([&] { return window.size() == size; }));
    auto* scroller = window.findChild<QAbstractScrollArea*>("windowScroller");
    ASSERT_NE(scroller, nullptr);
    for (const MainPage& page : pages) {
      QWidget* shown = showPage(page);
      ASSERT_NE(shown, nullptr);
      SCOPED_TRACE(shown->metaObject()->className());
      EXPECT_GE(window.view().width(), 780);
      EXPECT_TRUE(testing::runUntil([&] {
        return scroller->horizontalScrollBar()->isVisible() && scroller->verticalScrollBar()->isVisible();
      })) << "the view scrolls both ways";
      for (const std::string& cut : squeezed(*shown)) ADD_FAILURE() << cut;
    }
  }
}

}  // namespace
}  // namespace ostrel

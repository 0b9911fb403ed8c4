#include "OstrelApp/Widgets/Agents/AreaPage.h"
#include "OstrelApp/Widgets/Agents/DiagnosticsHome.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"

#include "AppFixture.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"
#include "OstrelApp/Widgets/MainWindow/StandardMenus.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "QtEnvironment.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>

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
  EXPECT_EQ(shownPage()->title(), "Xcode");
  // The diagnostics pages bring their own header.
  MainWindow::state().setPage(MainPage::agents(SidebarEntry::of(Area::mcp)));
  EXPECT_NE(qobject_cast<AreaPage*>(MainWindow::window()->view().pageWidget()), nullptr);
  MainWindow::state().setPage(MainPage::agents(SidebarEntry::home()));
  EXPECT_NE(qobject_cast<DiagnosticsHome*>(MainWindow::window()->view().pageWidget()), nullptr);
}

TEST_F(MainWindowTest, PageChangesFadeInUnlessMotionIsReduced) {
  open(MainPage::fans());
  MainView& view = MainWindow::window()->view();
  EXPECT_FALSE(view.pageAnimating());  // the first page just appears
  MainWindow::state().setPage(MainPage::overview());
  EXPECT_TRUE(view.pageAnimating());
  EXPECT_NE(view.pageWidget()->graphicsEffect(), nullptr);
  MainWindow::state().setPage(MainPage::sensors());  // the sensors page has no transition
  EXPECT_FALSE(view.pageAnimating());
  {
    DisplaySettings::Scope still({.reduceMotion = true});
    MainWindow::state().setPage(MainPage::overview());
    EXPECT_FALSE(view.pageAnimating());
    EXPECT_EQ(view.pageWidget()->graphicsEffect(), nullptr);
  }
}

TEST_F(MainWindowTest, ClickingASidebarRowOpensItsPage) {
  auto& window = open();
  window.resize(1100, 740);
  QCoreApplication::processEvents();
  const SidebarList& rows = window.view().sidebar().rows();
  std::size_t fans = 0;
  while (rows.items()[fans].title != "Fans") ++fans;
  QTest::mouseClick(const_cast<SidebarList*>(&rows), Qt::LeftButton, {}, rows.itemRect(fans).center());
  EXPECT_EQ(MainWindow::state().page(), MainPage::fans());
  EXPECT_EQ(shownPage()->title(), "Fans");
  // A pressed row springs toward 0.95; with reduce motion it keeps its size and stands still.
  auto* list = const_cast<SidebarList*>(&rows);
  QTest::mousePress(list, Qt::LeftButton, {}, rows.itemRect(fans).center());
  EXPECT_TRUE(list->findChild<AnimatedValue*>()->animating());
  QTest::mouseRelease(list, Qt::LeftButton, {}, rows.itemRect(fans).center());
  DisplaySettings::Scope still({.reduceMotion = true});
  QTest::mousePress(list, Qt::LeftButton, {}, rows.itemRect(fans).center());
  EXPECT_EQ(rows.pressedRowScale(), 1.0);
  EXPECT_FALSE(list->findChild<AnimatedValue*>()->animating());
  QTest::mouseRelease(list, Qt::LeftButton, {}, rows.itemRect(fans).center());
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

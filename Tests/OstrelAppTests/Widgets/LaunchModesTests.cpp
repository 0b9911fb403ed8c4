#include "OstrelApp/Widgets/Shell/LaunchModes.h"

#include "AppFixture.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"
#include "OstrelApp/Widgets/Monitor/SensorsPage.h"
#include "QtEnvironment.h"
#include "Support/BuildPaths.h"
#include "Support/LanguageScope.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

using LaunchTest = testing::AppFixture;

constexpr LaunchModes::Timing quick{0, 0, 0};

// The backdrop's first gradient stop, (0.16, 0.10, 0.30), sits in the top-left corner.
void expectBackdropCorner(const QImage& image) {
  QColor corner = image.pixelColor(1, 1);
  EXPECT_NEAR(corner.redF(), 0.16, 0.03);
  EXPECT_NEAR(corner.greenF(), 0.10, 0.03);
  EXPECT_NEAR(corner.blueF(), 0.30, 0.03);
}

TEST_F(LaunchTest, PreviewWritesThePanelAtScaleTwo) {
  std::optional<bool> written;
  LaunchModes::renderPreview(
      *models, home.path().string(), [&](bool ok) { written = ok; }, quick);
  EXPECT_TRUE(renderingPreview());
  EXPECT_TRUE(models->monitor().popoverOpen);
  loop.run();  // the monitor samples and publishes while the popover counts as open
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  EXPECT_TRUE(*written);
  auto files =
      std::distance(std::filesystem::directory_iterator(home.path()), std::filesystem::directory_iterator());
  QImage image(QString::fromStdString((home.path() / "panel.png").string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 760);  // 380 points at scale 2
  expectBackdropCorner(image);
  EXPECT_EQ(files, 1);  // panel.png alone
  setRenderingPreview(false);
}

TEST_F(LaunchTest, PreviewMakesItsFolderOrSaysWhyNothingWasWritten) {
  std::optional<bool> written;
  LaunchModes::renderPreview(
      *models, (home.path() / "absent/previews").string(), [&](bool ok) { written = ok; }, quick);
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  EXPECT_TRUE(*written);
  EXPECT_TRUE(std::filesystem::exists(home.path() / "absent/previews/panel.png"));

  std::ofstream(home.path() / "blocked") << "a file, not a folder";
  written.reset();
  ::testing::internal::CaptureStderr();
  LaunchModes::renderPreview(
      *models, (home.path() / "blocked/previews").string(), [&](bool ok) { written = ok; }, quick);
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(*written);
  EXPECT_NE(said.find("could not write " + (home.path() / "blocked/previews/panel.png").string() + ": Not a directory"),
            std::string::npos)
      << said;
  setRenderingPreview(false);
}

TEST_F(LaunchTest, WindowOnlySnapshotShowsTheChosenPageAtTheChosenWidth) {
  auto target = home.path() / "sensors.png";
  LaunchArguments arguments({"Ostrel", "--main", "--offscreen", "--page", "sensors", "--snapshot-width",
                             "1200", "--snapshot", target.string()});
  std::optional<bool> written;
  LaunchModes::openMainOnly(
      *models, arguments, [&](bool ok) { written = ok; }, quick);
  ASSERT_NE(MainWindow::window(), nullptr);
  EXPECT_EQ(MainWindow::state().page(), MainPage::sensors());
  EXPECT_TRUE(models->monitor().windowOpen);
  // Not ready before the monitor has published a sample.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(written.has_value());
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  EXPECT_TRUE(*written);
  QImage image(QString::fromStdString(target.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1200);
  EXPECT_EQ(image.height(), 740);
  // The backdrop's deep blue shows right of the sidebar.
  QColor backdrop = image.pixelColor(1190, 400);
  EXPECT_GT(backdrop.blueF(), backdrop.redF());
  EXPECT_LT(backdrop.lightnessF(), 0.35);
  // The sidebar's black 0.22 veil makes its column darker than the content beside it.
  const int edge = MainWindow::window()->view().sidebar().width();
  QColor sidebar = image.pixelColor(edge - 36, 700);
  QColor content = image.pixelColor(edge + 24, 700);
  EXPECT_LT(sidebar.lightnessF(), content.lightnessF());
  const auto& rows = MainWindow::window()->view().sidebar().rows().items();
  auto selected = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.selected; });
  ASSERT_NE(selected, rows.end());
  EXPECT_EQ(selected->title, "Sensors");
  EXPECT_EQ(selected->trailing, std::nullopt);
}

// A machine whose SMC device is refused (damaged, say) gives no sample at all: the sensors page
// is photographed at once, the reason in the banner and no spinner promising a sample, rather
// than after the 90 s limit.
TEST_F(LaunchTest, ASensorsPageThatWillGetNoSampleIsReadyWithTheReason) {
  const std::string reason =
      "AppleSMC service not found: simulated SMC /var/db/ostrel/AppleSMC.device is "
      "damaged: #KEY says 4294967295 keys, the table holds 51";
  samplerError = reason;
  auto target = home.path() / "sensors.png";
  LaunchArguments arguments(
      {"Ostrel", "--main", "--offscreen", "--page", "sensors", "--snapshot", target.string()});
  std::optional<bool> written;
  LaunchModes::openMainOnly(
      *models, arguments, [&](bool ok) { written = ok; }, quick);
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }, 60000)) << "waited for a sample";
  EXPECT_TRUE(*written);
  EXPECT_EQ(models->monitor().lastError(), reason);
  EXPECT_TRUE(MainWindow::window()->view().errorBannerShown());
  auto* page = MainWindow::window()->findChild<SensorsPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->spinner()->isHidden());
}

// The window alone still has the application menu, so it can be quit like the menu bar's.
TEST_F(LaunchTest, WindowOnlyModeHasTheApplicationMenu) {
  LaunchModes::openMainOnly(
      *models, LaunchArguments({"Ostrel", "--main"}), [](bool) {}, quick);
  ASSERT_NE(MainWindow::window(), nullptr);
  QMenu* application = MainWindow::window()->menuBar()->actions().value(0)->menu();
  ASSERT_NE(application, nullptr);
  QStringList titles;
  for (QAction* action : application->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"Open Ostrel", "", "Quit Ostrel"}))
      << "no Hide: nothing would show it again";
}

TEST_F(LaunchTest, SnapshotWithoutAWindowSaysWhatFailed) {
  std::optional<bool> written;
  ::testing::internal::CaptureStderr();
  MainWindow::snapshot((home.path() / "none.png").string(), [] { return true; },
                       [&](bool ok) { written = ok; }, {0, 0});
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(*written);
  EXPECT_NE(said.find("no main window"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "none.png"));
}

// A picture that cannot be written says why, as the system tells it.
TEST_F(LaunchTest, ASnapshotThatCannotBeWrittenSaysWhy) {
  MainWindow::show(*models, MainPage::settings(), {"Ostrel", "--offscreen"});
  const auto target = home.path() / "absent" / "settings.png";
  std::optional<bool> written;
  ::testing::internal::CaptureStderr();
  MainWindow::snapshot(target.string(), [] { return true; }, [&](bool ok) { written = ok; }, {0, 0});
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(*written);
  EXPECT_NE(said.find("ostrel: could not write " + target.string() + ": No such file or directory"), std::string::npos)
      << said;

  // In Chinese the reason reads in Chinese too.
  testing::LanguageScope chinese(Language::simplifiedChinese);
  written.reset();
  ::testing::internal::CaptureStderr();
  MainWindow::snapshot(target.string(), [] { return true; }, [&](bool ok) { written = ok; }, {0, 0});
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  const std::string saidInChinese = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(*written);
  EXPECT_NE(saidInChinese.find("ostrel: 无法写入 " + target.string() + "：没有那个文件或目录"), std::string::npos)
      << saidInChinese;
}

// A page that is not ready when the time runs out is photographed as it is, and that is said: the
// picture is no answer to what was asked.
TEST_F(LaunchTest, ASnapshotWhosePageIsNotReadyInTimeSaysSoAndFails) {
  const auto target = home.path() / "memory.png";
  std::optional<bool> written;
  ::testing::internal::CaptureStderr();
  // The memory page waits at least 4 s for its figures; here the limit is none at all.
  LaunchModes::openMainOnly(
      *models, LaunchArguments({"Ostrel", "--main", "--offscreen", "--page", "memory", "--snapshot", target.string()}),
      [&](bool ok) { written = ok; }, {0, 0, 0, 0});
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(*written);
  EXPECT_NE(said.find("ostrel: the page was not ready within 0 s; " + target.string() + " shows it as it was"),
            std::string::npos)
      << said;
  EXPECT_TRUE(std::filesystem::exists(target));
}

// "--chrome-pages" opens the named browser's page filled from the two sample files, and the
// photograph waits for its result.
TEST_F(LaunchTest, ChromePagesOpensTheBrowserFilledFromTheFixture) {
  const std::string samples = std::string(OSTREL_SOURCE_DIR) + "/Examples/browser-samples/";
  auto target = home.path() / "browser.png";
  LaunchArguments arguments({"Ostrel", "--chrome-pages", "--offscreen", "--app", "Chromium", "--fixture",
                             samples + "before.json", samples + "after.json", "--snapshot", target.string()});
  std::optional<bool> written;
  LaunchModes::openMainOnly(
      *models, arguments, [&](bool ok) { written = ok; }, quick);
  EXPECT_EQ(MainWindow::state().page(), MainPage::browser("Chromium"));
  ChromePagesModel& model = models->browser("Chromium");
  ASSERT_TRUE(model.diagnosis());
  EXPECT_EQ(model.diagnosis()->mode, ChromeInspector::Diagnosis::Mode::devtools);
  EXPECT_FALSE(model.checking()) << "a page with a result starts no listing";
  loop.run();
  ASSERT_TRUE(testing::runUntil([&] { return written.has_value(); }));
  EXPECT_TRUE(*written);
  EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(LaunchTest, AFixtureWithoutBothFilesIsIgnored) {
  LaunchModes::openMainOnly(
      *models, LaunchArguments({"Ostrel", "--chrome-pages", "--offscreen", "--fixture", "before.json"}),
      [](bool) {}, quick);
  EXPECT_EQ(MainWindow::state().page(), MainPage::browser("Google Chrome"));
  ChromePagesModel& model = models->browser("Google Chrome");
  EXPECT_FALSE(model.diagnosis());
  EXPECT_TRUE(model.checking()) << "without a result the page lists the tabs";
}

// A second launch asking for a browser's pages names the browser this user has, looked up on one
// of the loop's workers: the window opens on its page once the lookup answers, not before.
TEST_F(LaunchTest, ASecondLaunchLooksItsBrowserUpOnAWorker) {
  const auto chromium = home.path() / "root/usr/lib/chromium/chromium";
  std::filesystem::create_directories(chromium.parent_path());
  std::ofstream(chromium) << "";
  std::filesystem::permissions(chromium, std::filesystem::perms::owner_all);
  const size_t pending = loop.pendingWorkers();
  LaunchModes::showSecondLaunch(*models, LaunchArguments({"Ostrel", "--main", "--page", "pages"}));
  EXPECT_EQ(loop.pendingWorkers(), pending + 1);
  EXPECT_EQ(MainWindow::window(), nullptr);
  loop.run();
  ASSERT_NE(MainWindow::window(), nullptr);
  EXPECT_EQ(MainWindow::state().page(), MainPage::browser("Chromium"));
}

// Closing the window stops every browser check, but not a close of pages under way.
TEST_F(LaunchTest, ClosingTheWindowStopsTheBrowserChecks) {
  MainWindow::show(*models, MainPage::overview(), {"Ostrel", "--offscreen"});
  ChromePagesModel& checking = models->browser("Google Chrome");
  ChromePagesModel& closing = models->browser("Chromium");
  ChromePagesModel& idle = models->browser("Brave Browser");
  checking.start(true, 60);
  browser.listed = std::vector<ChromeInspector::Tab>{testing::browserTab(1, 1, "https://a/", "A")};
  closing.start(false, 60);
  tasks->run();
  checking.start(true, 60);
  closing.close(*browser.listed);
  ASSERT_TRUE(closing.closing());
  MainWindow::window()->close();
  EXPECT_FALSE(checking.checking());
  EXPECT_TRUE(checking.stopped());
  EXPECT_TRUE(closing.closing()) << "the close goes on";
  EXPECT_FALSE(idle.stopped()) << "a model without a check is left alone";
  tasks->run();
  EXPECT_TRUE(closing.closeReview());
}

// The process must outlive the event loop: main then destroys what it built (the sampling queue
// is stopped and joined) before static objects go. Run in a fresh process, which says it got
// back from the loop and then ends with a status of its own.
TEST(LaunchModesEnd, QuitLeavesTheEventLoopInsteadOfEndingTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QTimer::singleShot(0, [] { LaunchModes::quit(1); });
        int status = QCoreApplication::exec();
        std::fprintf(stderr, "left the event loop with status %d\n", status);
        std::fflush(stderr);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "left the event loop with status 1");
}

}  // namespace
}  // namespace ostrel

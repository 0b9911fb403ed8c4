#include "CleanKit/Space/SpaceLens.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/Components/CategoryCard.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Disk/DiskCategoryPage.h"
#include "OstrelApp/Widgets/Disk/DiskHome.h"
#include "OstrelApp/Widgets/Disk/DiskItemCard.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Shell/QtMonitorLoop.h"
#include "OstrelApp/Widgets/Space/SpacePage.h"
#include "OstrelApp/Widgets/Space/SpaceRows.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemPaths.h"
#include "QtEnvironment.h"
#include "Support/DiskFakes.h"
#include "Support/FakeTrash.h"
#include "Support/MonitorFakes.h"
#include "Support/TempHome.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// Scans and walks of a small home folder take a second or two, many times that on a loaded
// machine with the address sanitizer: a guard of five minutes against a hang, never a measure.
bool within(const std::function<bool()>& condition) {
  return runUntil(condition, 300000);
}

// The disk cleanup and Space Lens over the cleaning library itself, on the application's own
// threads, over a home folder made for the test: caches of a package manager, an old Claude Code
// session, a large download and copies of the same files in the personal folders. Only the Trash
// is a folder of the test's. So is /proc, which shows this process alone (its other entries, its
// mount table among them, are the real ones): the cleanup looks through every process of the user
// for the files they hold, and the user running the tests may have a great many (builds, other
// tests), which would make the test take as long as they are many.
class CleanupEndToEnd : public ::testing::Test {
 protected:
  CleanupEndToEnd()
      : defaults("dev.ostrel.app"), helper(loop), trash((home.path() / "trash").native()), scope(trash) {
    L10n::setOverride(Language::english);
    Settings::registerDefaults(defaults);
    makeHome();
    SamplerFactory makeSampler = [](std::stop_token) -> std::unique_ptr<SamplerSource> {
      return std::make_unique<FakeSampler>([] { return Snapshot{}; });
    };
    models = std::make_unique<AppModels>(AppModels::Services{
        Monitor::Parts{loop, defaults, makeSampler, helper, system, notifier, std::nullopt},
        nullptr,
        {},
        nullptr,
        std::nullopt,
        nullptr,
        &viewer,
        {}});
    AppModels::install(models.get());
  }
  ~CleanupEndToEnd() override {
    MainWindow::reset();
    AppModels::install(nullptr);
    models.reset();
    L10n::setOverride(std::nullopt);
  }

  std::string at(const std::string& relative) const { return SystemPaths::home().native() + "/" + relative; }

  // A file of `size` random bytes, last changed `days` ago.
  void file(const std::string& relative, std::size_t size, int days, const std::string& content = {}) {
    const fs::path path = at(relative);
    fs::create_directories(path.parent_path());
    std::string bytes = content;
    if (bytes.empty()) {
      bytes.resize(size);
      for (char& c : bytes) c = static_cast<char>(random());
    }
    std::ofstream(path, std::ios::binary) << bytes;
    age(relative, days);
  }
  void age(const std::string& relative, int days) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
    fs::last_write_time(at(relative), when);
  }
  void makeHome() {
    // Over 1 MiB, so that Space Lens records the cache's folders.
    for (int i = 0; i < 5; ++i) file(".npm/_cacache/content-v2/part-" + std::to_string(i), 300'000, 60);
    std::string session;
    for (int i = 0; i < 200; ++i) {
      session += R"({"type":"user","cwd":")" + at("src/shop") +
                 R"(","sessionId":"s1","message":{"content":")" + std::string(500, 'x') + "\"}}\n";
    }
    file(".claude/projects/-home-me-src-shop/00000001-aaaa-bbbb-cccc-000000000001.jsonl", 0, 40, session);
    // A large download: its blocks are reserved, not written.
    fs::create_directories(at("Downloads"));
    const int fd = ::open(at("Downloads/installer.iso").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, 110 * 1024 * 1024), 0);
    ::close(fd);
    // Copies: the oldest of each lies outside the folder the other is picked from.
    file("Downloads/beach.jpg", 3 * 1024 * 1024, 700);
    fs::create_directories(at("Pictures/2019"));
    fs::copy_file(at("Downloads/beach.jpg"), at("Pictures/2019/beach.jpg"));
    age("Pictures/2019/beach.jpg", 10);
    file("Desktop/old.zip", 2 * 1024 * 1024, 400);
    fs::create_directories(at("Documents"));
    fs::copy_file(at("Desktop/old.zip"), at("Documents/old.zip"));
    age("Documents/old.zip", 90);
    file(".ssh/known_hosts", 100, 30);
  }

  MainView& show(const MainPage& page) {
    MainWindow::show(*models, page, {"Ostrel", "--offscreen"});
    QCoreApplication::processEvents();
    return MainWindow::window()->view();
  }
  template <class Page>
  Page* shown() {
    return qobject_cast<Page*>(MainWindow::window()->view().pageWidget());
  }
  static QAbstractButton* button(QWidget& root, const char* name) {
    return root.findChild<QAbstractButton*>(QString::fromUtf8(name));
  }
  static ConfirmSheet* sheet() {
    for (ConfirmSheet* sheet : MainWindow::window()->findChildren<ConfirmSheet*>()) {
      if (sheet->isVisible()) return sheet;
    }
    return nullptr;
  }

  TempHome home;
  SystemPaths::Scope processes{[this] {
    const fs::path proc = home.path() / "proc";
    fs::create_directories(proc);
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) fs::create_symlink(entry.path(), proc / name);
    }
    return SystemPaths::Scope::Roots{.proc = proc};
  }()};
  UserDefaults defaults;
  QtMonitorLoop loop;
  FakeHelperLink helper;
  FakeHelperSystem system;
  FakeNotifier notifier;
  FakeFileViewer viewer;
  FakeTrash trash;
  Trash::Scope scope;
  DisplaySettings::Scope still{DisplayOptions{.reduceMotion = true}};
  std::unique_ptr<AppModels> models;
};

TEST_F(CleanupEndToEnd, ScanReviewSelectCleanThenPickCopiesInSpaceLens) {
  // Scan and review the categories.
  show(MainPage::disk(DiskPage::home()));
  DiskHome* start = shown<DiskHome>();
  ASSERT_NE(start, nullptr);
  QTest::mouseClick(button(*start, "scan"), Qt::LeftButton);
  DiskModel& disk = models->disk();
  ASSERT_TRUE(within([&] { return disk.report() && !disk.scanning(); }));
  QCoreApplication::processEvents();
  ASSERT_NE(start->findChild<CategoryCard*>("dev-caches"), nullptr);
  auto* sessions = start->findChild<CategoryCard*>("ai-sessions");
  ASSERT_NE(sessions, nullptr) << "the old Claude Code session";

  // Select the session, on its category's page, beside the ticked caches.
  QTest::mouseClick(sessions, Qt::LeftButton);
  QCoreApplication::processEvents();
  DiskCategoryPage* page = shown<DiskCategoryPage>();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->cards().size(), 1u);
  QTest::mouseClick(page->cards()[0]->tick(), Qt::LeftButton);
  ASSERT_EQ(disk.selectedItems().size(), 2u);
  const std::vector<std::string> sessionPaths = page->cards()[0]->item().paths;
  ASSERT_FALSE(sessionPaths.empty());

  // Space Lens has measured the home folder before the cleanup.
  SpaceLensModel& lens = models->spaceLens();
  lens.scan();
  ASSERT_TRUE(within([&] { return lens.tree() && !lens.scanning(); }));
  ASSERT_TRUE(lens.tree()->folder(at(".npm/_cacache")));

  // Confirm and clean: the caches are deleted, the session goes to the Trash.
  QTest::mouseClick(button(*page, "cleanSelected"), Qt::LeftButton);
  ConfirmSheet* confirm = sheet();
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(within([&] { return !disk.cleaning(); }));
  ASSERT_TRUE(disk.lastResult());
  EXPECT_TRUE(disk.lastResult()->starts_with("deleted ")) << *disk.lastResult();
  EXPECT_NE(disk.lastResult()->find("moved to the Trash\n"), std::string::npos) << "and the free space after";
  EXPECT_FALSE(disk.resultsNeedRefresh());
  EXPECT_FALSE(fs::exists(at(".npm/_cacache")));
  for (const std::string& path : sessionPaths) {
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(std::find(trash.moved().begin(), trash.moved().end(), path), trash.moved().end()) << path;
  }
  EXPECT_FALSE(lens.tree()->folder(at(".npm/_cacache"))) << "the cleanup's removals leave Space Lens at once";
  // The cache is written on a queue of Space Lens's own, never on the window's thread.
  EXPECT_TRUE(within([&] {
    const auto saved = SpaceLens::cached(SystemPaths::home().native(), SpaceLens::cacheURL());
    return saved && !saved->folder(at(".npm/_cacache"));
  })) << "and its cache";
  show(MainPage::disk(DiskPage::home()));
  start = shown<DiskHome>();
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->findChild<QLabel*>("lastResult")->isVisibleTo(start));

  // Space Lens: the treemap of the home folder, its large download, and its copies.
  show(MainPage::space(SpaceTab::browse));
  ASSERT_TRUE(within([&] { return lens.tree() && !lens.scanning(); }));
  QCoreApplication::processEvents();
  SpacePage* space = shown<SpacePage>();
  ASSERT_NE(space, nullptr);
  EXPECT_FALSE(space->findChildren<SpaceRows::FolderRow*>().empty());
  space->setTab(SpaceTab::large);
  QCoreApplication::processEvents();
  auto large = space->findChildren<SpaceRows::LargeRow*>();
  ASSERT_EQ(large.size(), 1u);
  EXPECT_EQ(large[0]->path(), at("Downloads/installer.iso"));

  space->setTab(SpaceTab::duplicates);
  QTest::mouseClick(button(*space, "findDuplicates"), Qt::LeftButton);
  ASSERT_TRUE(within([&] { return lens.duplicates() && !lens.findingDuplicates(); }));
  ASSERT_EQ(lens.duplicates()->size(), 2u);
  QCoreApplication::processEvents();
  QTest::mouseClick(button(*space, "keepOldest"), Qt::LeftButton);
  // Picked once the copies' checks, off the main thread, have answered.
  EXPECT_TRUE(within([&] { return lens.basket().size() == 2u; }));
  EXPECT_TRUE(lens.basket().contains(at("Pictures/2019/beach.jpg")));
  EXPECT_TRUE(lens.basket().contains(at("Documents/old.zip")));
  QCoreApplication::processEvents();
  QTest::mouseClick(button(*space, "moveToTrash"), Qt::LeftButton);
  confirm = sheet();
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(within([&] { return lens.outcome().has_value() && !lens.working(); }));
  EXPECT_EQ(*lens.outcome(), "Moved 2 items to the Trash (5.2 MB).");
  EXPECT_FALSE(fs::exists(at("Pictures/2019/beach.jpg"))) << "a pick inside Pictures reaches the Trash";
  EXPECT_FALSE(fs::exists(at("Documents/old.zip")));
  EXPECT_TRUE(fs::exists(at("Downloads/beach.jpg")));
  EXPECT_TRUE(fs::exists(at("Desktop/old.zip")));
  EXPECT_TRUE(lens.duplicates()->empty()) << "no group is left with two copies";
  EXPECT_TRUE(lens.basket().empty());
}

}  // namespace
}  // namespace ostrel::testing

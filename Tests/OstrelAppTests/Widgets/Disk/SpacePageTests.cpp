#include "OstrelApp/Models/Space/Treemap.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Space/SpacePage.h"
#include "OstrelApp/Widgets/Space/SpaceRows.h"
#include "OstrelApp/Widgets/Space/TreemapView.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include "Disk/DiskViewsFixture.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"
#include "Support/TemporaryFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>
#include <fstream>

namespace ostrel::testing {
namespace {

class SpacePages : public DiskViewsFixture {
 protected:
  std::string at(const std::string& relative) const { return lens.root + "/" + relative; }
  SpacePage& open(SpaceTab tab = SpaceTab::browse) {
    show(MainPage::space(tab));
    return shown<SpacePage>();
  }
  std::vector<SpaceRows::FolderRow*> rows(SpacePage& page) {
    std::vector<SpaceRows::FolderRow*> result;
    for (auto* row : page.findChildren<SpaceRows::FolderRow*>()) {
      if (row->isVisibleTo(&page)) result.push_back(row);
    }
    return result;
  }
};

TEST_F(SpacePages, ShownWithoutATreeItWalksAndThenBrowsesFolderByFolder) {
  lens.midway = [&] {
    loop.run();
    settle();
    SpacePage& page = shown<SpacePage>();
    EXPECT_TRUE(named<QWidget>(page, "measuringPlaceholder")->isVisibleTo(&page));
    EXPECT_EQ(named<QLabel>(page, "spaceSubtitle")->text(), "Measuring… 12 files, 3.4 KB");
    EXPECT_TRUE(button(page, "stopWalk")->isVisibleTo(&page));
  };
  SpacePage& page = open();
  EXPECT_EQ(lens.walks, 1);
  EXPECT_TRUE(named<QLabel>(page, "spaceSubtitle")->text().startsWith("Home folder 1.0 KB · measured"));
  ASSERT_EQ(rows(page).size(), 3u);
  EXPECT_TRUE(texts(page).contains("3 files"));
  EXPECT_EQ(button(page, "back"), nullptr) << "no way back from the home folder";

  // A tap on a folder's tile opens it; a file's tile does nothing.
  TreemapView& map = page.treemap();
  map.resize(600, 190);
  const SpaceEntry* notes = nullptr;
  QPointF notesAt;
  for (int x = 0; x < 600 && !notes; x += 5) {
    if (const SpaceEntry* entry = map.entryAt({double(x), 95}); entry && !entry->isDir) {
      notes = entry;
      notesAt = {double(x), 95};
    }
  }
  ASSERT_NE(notes, nullptr);
  QTest::mouseClick(&map, Qt::LeftButton, {}, notesAt.toPoint());
  EXPECT_EQ(models->spaceLens().path(), lens.root);
  QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(5, 95));
  settle();
  EXPECT_EQ(models->spaceLens().path(), at("A")) << "the largest child, A, lies at the left";
  EXPECT_EQ(&shown<SpacePage>(), &page) << "the page is kept";
  ASSERT_EQ(rows(page).size(), 2u);
  EXPECT_TRUE(texts(page).contains("A"));
  click(button(page, "back"));
  settle();
  EXPECT_EQ(models->spaceLens().path(), lens.root);

  models->spaceLens().open(at("A/b"));
  settle();
  EXPECT_TRUE(rows(page).empty());
  EXPECT_TRUE(texts(page).contains("2 smaller items"));
  EXPECT_TRUE(page.treemap().isVisibleTo(&page));
  EXPECT_FALSE(named<QLabel>(page, "emptyFolder")->isVisibleTo(&page));
  models->spaceLens().open(at("AB"));
  settle();
  EXPECT_TRUE(named<QLabel>(page, "emptyFolder")->isVisibleTo(&page));
  EXPECT_EQ(named<QLabel>(page, "emptyFolder")->text(), "This folder is empty.");
  EXPECT_FALSE(page.treemap().isVisibleTo(&page)) << "no blank treemap";
}

TEST_F(SpacePages, PicksGoToTheTrashAfterTheConfirmation) {
  SpaceLens::save(lens.next, lens.cache);
  SpacePage& page = open();
  EXPECT_EQ(lens.walks, 0) << "the cached tree is shown at once";
  EXPECT_EQ(named<QLabel>(page, "basketText")->text(), "Tick files or folders to remove them");
  EXPECT_FALSE(button(page, "moveToTrash")->isEnabled());
  EXPECT_FALSE(button(page, "clearBasket")->isVisibleTo(&page));
  auto all = rows(page);
  SpaceRows::FolderRow* a = nullptr;
  for (auto* row : all) {
    if (row->path() == at("A")) a = row;
  }
  ASSERT_NE(a, nullptr);
  click(&a->tick());
  loop.run();  // the pick's check runs off the main thread
  settle();
  EXPECT_EQ(named<QLabel>(page, "basketText")->text(), "1 picked");
  EXPECT_EQ(button(page, "moveToTrash")->text(), "Review 600 B…");
  EXPECT_TRUE(button(page, "clearBasket")->isVisibleTo(&page));
  EXPECT_EQ(a->tick().toolTip(), "Picked to move to the Trash");

  std::unique_ptr<QMenu> menu(SpaceRows::pathMenu(*models, at("A")));
  menu->actions()[1]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), at("A"));
  menu->actions()[0]->trigger();
  ASSERT_EQ(viewer.revealed.size(), 1u);

  click(button(page, "moveToTrash"));
  ConfirmSheet* confirm = sheet();
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(texts(*confirm).contains("Move 600 B to the Trash?"));
  EXPECT_TRUE(texts(*confirm).contains("600 B     ~/A"));
  const auto contrast = testing::weakestListContrast(*confirm);
  ASSERT_TRUE(contrast) << "the list is shown";
  EXPECT_GE(*contrast, 4.5) << "the list reads against what is drawn behind it";
  click(confirm->confirmButton());
  EXPECT_TRUE(models->spaceLens().working());
  EXPECT_FALSE(button(page, "moveToTrash")->isEnabled());
  loop.run();
  settle();
  ASSERT_EQ(lens.moves.size(), 1u);
  EXPECT_EQ(lens.moves[0], std::vector<std::string>{at("A")});
  EXPECT_EQ(named<QLabel>(page, "outcome")->text(), "Moved 1 item to the Trash (600 B).");
  EXPECT_EQ(rows(page).size(), 2u) << "A left the tree";
  click(button(page, "dismissOutcome"));
  settle();
  EXPECT_FALSE(named<QLabel>(page, "outcome")->isVisibleTo(&page));
}

TEST_F(SpacePages, TheTabsListLargeFilesByAgeAndDuplicateGroups) {
  const Date now(std::chrono::system_clock::now());
  lens.next.large = {LargeFile{at("A/c.iso"), 200'000'000, now - std::chrono::hours(24 * 400)},
                     LargeFile{at("new.mov"), 150'000'000, now}};
  SpaceLens::save(lens.next, lens.cache);
  SpacePage& page = open();
  auto* tabs = named<SegmentedPicker>(page, "spaceTabs");
  tabs->choose(1);
  settle();
  EXPECT_EQ(MainWindow::state().page(), MainPage::space(SpaceTab::large));
  EXPECT_EQ(&shown<SpacePage>(), &page) << "changing the tab keeps the page";
  loop.run();
  settle();
  EXPECT_EQ(lens.lookedUp.size(), 2u) << "the tab looks up when the large files were last opened";
  EXPECT_EQ(page.findChildren<SpaceRows::LargeRow*>().size(), 2u);
  EXPECT_TRUE(texts(page).contains("~/A"));
  page.setOlderThan(365);
  settle();
  auto large = page.findChildren<SpaceRows::LargeRow*>();
  ASSERT_EQ(large.size(), 1u);
  EXPECT_EQ(large[0]->path(), at("A/c.iso"));
  page.setOlderThan(0);

  MainWindow::state().setPage(MainPage::space(SpaceTab::duplicates));
  settle();
  EXPECT_EQ(page.tab(), SpaceTab::duplicates);
  EXPECT_EQ(tabs->chosen(), 2);
  lens.groups = {DuplicateGroup{
      "h", 2'500'000, {at("Pictures/a.jpg"), at("Documents/b.jpg"), at("Downloads/c.jpg")}, 5'000'000}};
  lens.midSearch = [&] {
    loop.run();
    settle();
    EXPECT_TRUE(named<QLabel>(page, "searchProgress")->text().startsWith("Listing files"));
    EXPECT_TRUE(button(page, "stopSearch")->isVisibleTo(&page));
  };
  click(button(page, "findDuplicates"));
  loop.run();
  settle();
  EXPECT_EQ(named<QLabel>(page, "freed")->text(), "5.0 MB could be freed by keeping one copy of each.");
  EXPECT_TRUE(texts(page).contains("3 copies of 2.5 MB"));
  EXPECT_EQ(page.findChildren<QLabel*>("oldest").size(), 1u);
  click(button(page, "keepOldest"));
  loop.run();  // the copies' checks run off the main thread
  settle();
  EXPECT_EQ(named<QLabel>(page, "basketText")->text(), "2 picked");
  EXPECT_TRUE(models->spaceLens().basket().contains(at("Documents/b.jpg")));
  EXPECT_FALSE(models->spaceLens().basket().contains(at("Pictures/a.jpg")));
}

TEST_F(SpacePages, AWalkThatEndsOnTheLargeFilesTabHasItsFilesDated) {
  const Date now(std::chrono::system_clock::now());
  lens.next.large = {LargeFile{at("A/c.iso"), 200'000'000, now - std::chrono::hours(24 * 90)}};
  lens.opened[at("A/c.iso")] = now - std::chrono::hours(2);
  SpacePage& page = open(SpaceTab::large);
  EXPECT_EQ(lens.walks, 1) << "shown without a tree";
  loop.run();
  settle();
  EXPECT_EQ(lens.lookedUp, std::vector<std::string>{at("A/c.iso")});
  EXPECT_TRUE(texts(page).contains("opened 2h ago"));
  lens.next.scanned = now;
  models->spaceLens().scan();
  loop.run();
  settle();
  EXPECT_EQ(lens.lookedUp.size(), 2u) << "a new walk forgets the dates and asks again";
  EXPECT_TRUE(texts(page).contains("opened 2h ago"));
}

TEST_F(SpacePages, EverySpaceTabInBothLanguages) {
  lens.next.large = {LargeFile{at("A/c.iso"), 200'000'000, Date(loop.now())}};
  lens.groups = {DuplicateGroup{"h", 2'500'000, {at("Pictures/a.jpg"), at("Documents/b.jpg")}, 2'500'000}};
  for (Language language : allLanguages) {
    L10n::setOverride(language);
    const bool english = language == Language::english;
    lens.next.language = std::string(rawValue(language));
    SpaceLens::save(lens.next, lens.cache);
    models->spaceLens().scan();
    loop.run();
    struct Shot {
      SpaceTab tab;
      const char* name;
      const char* english;
      const char* chinese;
    };
    const Shot shots[] = {
        {SpaceTab::browse, "space-browse", "3 files", "3 个文件"},
        {SpaceTab::large, "space-large", "c.iso", "c.iso"},
        {SpaceTab::duplicates, "space-duplicates", "Keep the oldest of each", "每组保留最早的"}};
    for (const Shot& shot : shots) {
      SCOPED_TRACE(shot.name);
      SpacePage& page = open(shot.tab);
      if (shot.tab == SpaceTab::duplicates) {
        models->spaceLens().findDuplicates();
        loop.run();
        settle();
      }
      EXPECT_TRUE(texts(page).contains(QString::fromUtf8(english ? shot.english : shot.chinese)))
          << texts(page).toStdString();
      const QImage image = MainWindow::window()->grab().toImage();
      savePageGrab(image, std::string(shot.name) + (english ? "-en" : "-zh-Hans"));
      if (shot.tab == SpaceTab::browse) {
        EXPECT_TRUE(contains(image, Paint::color(Treemap::hsb(0.5, 0.55, 0.55)), 4))
            << "the first folder's tile";
      }
    }
  }
}

// A row's icon comes from the entry's name and its kind as the scan found it; the file is never
// opened or asked about on the window's thread, where the rows are made: a file that says it is a
// PDF only in its contents gets the icon of its name, and a file system that stopped answering is
// asked nothing.
TEST(SpaceRowIcons, ComeFromTheNameAndTheKindTheScanFound) {
  TemporaryFolder folder;
  const auto unnamed = folder.path() / "report";
  std::ofstream(unnamed) << "%PDF-1.4\n";
  std::filesystem::create_directories(folder.path() / "notes.txt");
  const struct {
    std::string path;
    bool isDirectory;
    const char* icon;
  } cases[] = {
      {unnamed.string(), false, "application-octet-stream"},
      {(folder.path() / "notes.txt").string(), false, "text-plain"},  // a folder on disk
      {"/nowhere/photo.PNG", false, "image-png"},
      {"/nowhere/Pictures", true, "folder"},
      {"/nowhere/archive.tar.gz", false, "application-x-compressed-tar"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpaceRows::iconName(c.path, c.isDirectory).toStdString(), c.icon) << c.path;

  std::filesystem::create_directories(folder.path() / "server");
  const auto outcome = inPrivateMounts([&]() -> std::string {
    auto made = StuckMount::mount((folder.path() / "server").string());
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    StuckMount& stuck = *std::get<0>(made);
    std::string names;
    const std::string asked = askedWhile(stuck, [&] {
      names = SpaceRows::iconName((folder.path() / "server/notes.txt").string(), false).toStdString() + " " +
              SpaceRows::iconName((folder.path() / "server/Music").string(), true).toStdString();
    });
    if (!asked.empty()) return "asked the stuck mount: " + asked;
    return names;
  });
  expectOutcome(outcome, "text-plain folder");
}

}  // namespace
}  // namespace ostrel::testing

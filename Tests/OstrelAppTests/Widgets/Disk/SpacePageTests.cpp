/*
 * Checks the disk space page from a tap or a menu pick down to the labels, rows and treemap it
 * then shows, plus the choice of a row's icon. The page tests script what a walk, a duplicate
 * search and a last-opened lookup answer through the fixture's lens, open the page, and then turn
 * the loop and settle before reading any widget. Hooks and answers must be set before the action
 * that uses them, since opening the page without a cached tree starts a walk at once. One test
 * measures the large files' rows geometrically at several window sizes. The icon test needs no
 * window and compares names alone, also below a mount that does not answer.
 */
#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Space/Treemap.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Space/SpacePage.h"
#include "OstrelApp/Widgets/Space/SpaceRows.h"
#include "OstrelApp/Widgets/Space/TreemapView.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include "Disk/DiskViewsFixture.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"
#include "Support/TemporaryFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::testing {
namespace {

// Adds to the disk fixture what these tests repeat: paths under the scripted root, opening a tab,
// and the folder rows on view. The tree itself comes from the fixture's lens, either by a walk or
// from the cache a test saved first.
class SpacePages : public DiskViewsFixture {
 protected:
  // Joins with a slash, so the relative path must not begin with one: at("A/b") is the root
  // followed by /A/b.
  std::string at(const std::string& relative) const { return lens.root + "/" + relative; }
  // Goes through the window's own navigation rather than building a page, so the reference belongs
  // to the window and is good only while the window keeps that page.
  SpacePage& open(SpaceTab tab = SpaceTab::browse) {
    show(MainPage::space(tab));
    return shown<SpacePage>();
  }
  // findChildren also returns rows that are hidden, so these are filtered out. Visibility is asked
  // relative to the page, which holds whether or not the window itself is on the screen.
  std::vector<SpaceRows::FolderRow*> rows(SpacePage& page) {
    std::vector<SpaceRows::FolderRow*> result;
    for (auto* row : page.findChildren<SpaceRows::FolderRow*>()) {
      if (row->isVisibleTo(&page)) result.push_back(row);
    }
    return result;
  }
};

// Follows one page object through a walk, a tap into a folder, the way back, a folder with only
// small items and an empty one.
TEST_F(SpacePages, ShownWithoutATreeItWalksAndThenBrowsesFolderByFolder) {
  // Called while the walk is under way, so it must be set before the page opens. It turns the loop
  // itself to let the progress reach the page, then checks the state that is gone once the walk
  // ends.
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
  // A fixed size makes the probed points meaningful: the tiles are laid out in 600 × 190, and y =
  // 95 is the middle of the height.
  map.resize(600, 190);
  const SpaceEntry* notes = nullptr;
  QPointF notesAt;
  // Steps along the middle line, 5 pixels at a time, until a point lies on a file's tile. The
  // point is found by asking the map, so the test does not depend on how wide the tiles before it
  // are.
  for (int x = 0; x < 600 && !notes; x += 5) {
    if (const SpaceEntry* entry = map.entryAt({double(x), 95}); entry && !entry->isDir) {
      notes = entry;
      notesAt = {double(x), 95};
    }
  }
  ASSERT_NE(notes, nullptr);
  // The file's tile is clicked first, while the path is still the root; a click that wrongly
  // opened something would show as a changed path.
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

  // No child of this folder gets a row of its own, yet it is not empty: the smaller items are
  // summed up in one line and the treemap stays. The folder opened next has nothing at all, and
  // only there does the empty text replace the map.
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

// Takes one folder from its tick through the basket and the sheet to the move, checking the texts
// and the enabled buttons at each stage.
TEST_F(SpacePages, PicksGoToTheTrashAfterTheConfirmation) {
  // Saved before the page opens, so that the page finds a tree and has no reason to walk.
  SpaceLens::save(lens.next, lens.cache);
  SpacePage& page = open();
  EXPECT_EQ(lens.walks, 0) << "the cached tree is shown at once";
  EXPECT_EQ(named<QLabel>(page, "basketText")->text(), "Tick files or folders to remove them");
  EXPECT_FALSE(button(page, "moveToTrash")->isEnabled());
  EXPECT_FALSE(button(page, "clearBasket")->isVisibleTo(&page));
  auto all = rows(page);
  SpaceRows::FolderRow* a = nullptr;
  // Found by its path, not its position, so the order of the rows does not matter here.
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

  // The caller owns the menu. Its actions are triggered by position: the second copies the path,
  // the first reveals it in the file viewer.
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
  // Gives no value when no list is found, hence the assertion before it is dereferenced. A ratio
  // of 4.5 is the usual minimum for normal-sized text.
  const auto contrast = testing::weakestListContrast(*confirm);
  ASSERT_TRUE(contrast) << "the list is shown";
  EXPECT_GE(*contrast, 4.5) << "the list reads against what is drawn behind it";
  click(confirm->confirmButton());
  // Checked before the loop turns: the move has been asked for but has not finished, and in that
  // time a second one must not be started from the button.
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

// Visits the three tabs on one page, first through the picker and then through the window's state,
// so both ways of changing the tab are covered.
TEST_F(SpacePages, TheTabsListLargeFilesByAgeAndDuplicateGroups) {
  const Date now(std::chrono::system_clock::now());
  // One file is 400 days old and one is new, so the limit of 365 days set below leaves exactly the
  // first.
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

  // The tab is changed from outside the page this time, and the picker has to follow: index 2 is
  // the duplicates tab.
  MainWindow::state().setPage(MainPage::space(SpaceTab::duplicates));
  settle();
  EXPECT_EQ(page.tab(), SpaceTab::duplicates);
  EXPECT_EQ(tabs->chosen(), 2);
  // Three copies of 2,500,000 bytes: keeping one frees two, 2 × 2,500,000 = 5,000,000, which the
  // page words as 5.0 MB.
  lens.groups = {DuplicateGroup{
      "h", 2'500'000, {at("Pictures/a.jpg"), at("Documents/b.jpg"), at("Downloads/c.jpg")}, 5'000'000}};
  // Runs in the middle of the search, so it is set before the button is clicked; the progress line
  // and the stop button are checked while there is still something to stop.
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
  // Of three copies one is kept, so two are picked. In this group the kept one is the first path.
  click(button(page, "keepOldest"));
  loop.run();  // the copies' checks run off the main thread
  settle();
  EXPECT_EQ(named<QLabel>(page, "basketText")->text(), "2 picked");
  EXPECT_TRUE(models->spaceLens().basket().contains(at("Documents/b.jpg")));
  EXPECT_FALSE(models->spaceLens().basket().contains(at("Pictures/a.jpg")));
}

// Opens directly on the large files tab with no tree, so the files to look up are known only when
// the walk ends.
TEST_F(SpacePages, AWalkThatEndsOnTheLargeFilesTabHasItsFilesDated) {
  const Date now(std::chrono::system_clock::now());
  lens.next.large = {LargeFile{at("A/c.iso"), 200'000'000, now - std::chrono::hours(24 * 90)}};
  lens.opened[at("A/c.iso")] = now - std::chrono::hours(2);
  SpacePage& page = open(SpaceTab::large);
  EXPECT_EQ(lens.walks, 1) << "shown without a tree";
  loop.run();
  settle();
  // The lookups add up over the test: one after the first walk, and two after the second, although
  // the file is the same.
  EXPECT_EQ(lens.lookedUp, std::vector<std::string>{at("A/c.iso")});
  EXPECT_TRUE(texts(page).contains("opened 2h ago"));
  lens.next.scanned = now;
  models->spaceLens().scan();
  loop.run();
  settle();
  EXPECT_EQ(lens.lookedUp.size(), 2u) << "a new walk forgets the dates and asks again";
  EXPECT_TRUE(texts(page).contains("opened 2h ago"));
}

// Opens each tab in each language, looks for one text that proves the wording, and saves a picture
// of the window.
TEST_F(SpacePages, EverySpaceTabInBothLanguages) {
  lens.next.large = {LargeFile{at("A/c.iso"), 200'000'000, Date(loop.now())}};
  lens.groups = {DuplicateGroup{"h", 2'500'000, {at("Pictures/a.jpg"), at("Documents/b.jpg")}, 2'500'000}};
  for (Language language : allLanguages) {
    L10n::setOverride(language);
    const bool english = language == Language::english;
    // The tree carries the language it was made in, so it is stamped and saved again for every
    // pass before the page is opened.
    lens.next.language = std::string(rawValue(language));
    SpaceLens::save(lens.next, lens.cache);
    models->spaceLens().scan();
    loop.run();
    // One picture to take: the tab, the name for the trace and the saved image, and the text
    // expected in each language. A file's name, such as c.iso, is the same in both.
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
      // The text expected on this tab belongs to the results, so a search is run to its end first.
      if (shot.tab == SpaceTab::duplicates) {
        models->spaceLens().findDuplicates();
        loop.run();
        settle();
      }
      EXPECT_TRUE(texts(page).contains(QString::fromUtf8(english ? shot.english : shot.chinese)))
          << texts(page).toStdString();
      const QImage image = MainWindow::window()->grab().toImage();
      savePageGrab(image, std::string(shot.name) + (english ? "-en" : "-zh-Hans"));
      // Reads the drawn pixels, since a treemap that painted nothing would still leave the texts
      // around it correct.
      if (shot.tab == SpaceTab::browse) {
        EXPECT_TRUE(contains(image, Paint::color(Treemap::hsb(0.5, 0.55, 0.55)), 4))
            << "the first folder's tile";
      }
    }
  }
}

// What a large file's row shows badly at its present width: a name cut to a few letters or
// without its whole in the tooltip, a size or last use not shown whole, a line over another, a
// part past the row.
std::vector<std::string> largeRowFaults(SpaceRows::LargeRow& row, const LargeFile& file) {
  std::vector<std::string> faults;
  auto* name = row.findChild<ElidedLabel*>("largeName");
  auto* folder = row.findChild<ElidedLabel*>("largeFolder");
  auto* age = row.findChild<QLabel*>("largeAge");
  auto* size = row.findChild<QLabel*>("largeSize");
  // Everything below dereferences all four parts, so a missing one ends the check here.
  if (!name || !folder || !age || !size) return {"the row lacks a part"};
  const QString whole = name->text();
  const QString shown = name->shownText();
  if (shown != whole) {
    // The index is -1 without an ellipsis and 0 when the text begins with one; both are reported,
    // as is an empty tail. What is left must be a true beginning and a true end of the whole name.
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    const QString head = shown.left(cut), tail = shown.mid(cut + 1);
    if (cut <= 0 || tail.isEmpty() || !whole.startsWith(head) || !whole.endsWith(tail))
      faults.push_back("the name is not shortened in its middle: \"" + shown.toStdString() + "\"");
    // Counts the letters kept on both sides of the ellipsis: 9 before and 6 after make 15, one too
    // few.
    if (head.size() + tail.size() < 16)
      faults.push_back("the name is cut to " + std::to_string(head.size() + tail.size()) + " characters: \"" +
                       shown.toStdString() + "\"");
    // The whole name shows as the tooltip of the shortened one.
    QHelpEvent ask(QEvent::ToolTip, QPoint(2, 2), name->mapToGlobal(QPoint(2, 2)));
    // Sent directly, the event is handled before the call returns, so the tooltip can be read on
    // the next line without waiting for a hover.
    QApplication::sendEvent(name, &ask);
    if (!QToolTip::isVisible() || QToolTip::text() != whole)
      faults.push_back("the tooltip of \"" + shown.toStdString() + "\" is \"" + QToolTip::text().toStdString() + "\"");
    QToolTip::hideText();
  }
  if (size->text() != Paint::text(ByteFormat::string(file.bytes)))
    faults.push_back("the size reads \"" + size->text().toStdString() + "\"");
  // A plain label clips text that is too wide while text() still returns all of it, so the width
  // the font needs is compared with the width there is.
  for (QLabel* label : {age, size}) {
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed > label->contentsRect().width())
      faults.push_back("\"" + label->text().toStdString() + "\" needs " + std::to_string(needed) + " of " +
                       std::to_string(label->contentsRect().width()));
  }
  // Brings every part into the row's coordinates, so that parts with different parents can be
  // compared.
  const auto place = [&](QWidget* part) { return QRect(part->mapTo(&row, QPoint()), part->size()); };
  for (QWidget* part : {static_cast<QWidget*>(name), static_cast<QWidget*>(folder), static_cast<QWidget*>(age),
                        static_cast<QWidget*>(size)})
    if (!row.rect().contains(place(part)))
      faults.push_back(part->objectName().toStdString() + " reaches past the row");
  // These are all six pairs of the four parts. Rectangles that only lie side by side do not
  // intersect, so lines may touch.
  for (const auto& [upper, lower] : {std::pair<QWidget*, QWidget*>{name, folder}, {size, age}, {name, age},
                                     {name, size}, {folder, age}, {folder, size}})
    if (place(upper).intersects(place(lower)))
      faults.push_back(upper->objectName().toStdString() + " lies over " + lower->objectName().toStdString());
  return faults;
}

// The Large files list at the window's minimum size and on screens smaller than it (640 × 480, and
// 1024 × 600 at a scale of 1.5, less a panel and the frame), in both languages: every name keeps
// a good part of itself, shortened in its middle with its whole in the tooltip; sizes and ages
// whole; no line over another; the page's buttons whole. A wide window keeps the two columns.
TEST_F(SpacePages, TheLargeFilesListLaysItselfOutInASmallWindow) {
  const Date now(std::chrono::system_clock::now());
  // The first file strains the row with a very long name, a wide size and an old date; the second
  // has a short name. Their order is the one the rows are matched against below.
  const std::vector<LargeFile> files = {
      LargeFile{at("Downloads/installers/archive/ubuntu-24.04.1-desktop-amd64-with-a-much-longer-name-final.iso"),
                1'999'000'000'000, now - std::chrono::hours(24 * 400)},
      LargeFile{at("Movies/x.mov"), 150'000'000, now - std::chrono::hours(24 * 3 + 5)}};
  lens.next.large = files;
  SpaceLens::save(lens.next, lens.cache);
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    defaults.set(Settings::language, std::string(language));
    SpacePage& page = open(SpaceTab::large);
    MainWindow& window = *MainWindow::window();
    // Returns whether the window really took the size: a layout that needs more room would
    // otherwise let the checks pass at a larger one. Several rounds are turned because laying out
    // after a resize can itself post more work.
    const auto sized = [&](QSize size) {
      window.setMinimumSize(size.boundedTo(window.minimumSize()));  // as the placement does on a small screen
      window.resize(size);
      for (int round = 0; round < 3; ++round) {
        loop.run();
        settle();
      }
      return window.size() == size;
    };
    ASSERT_TRUE(sized(QSize(1100, 740)));
    for (auto* row : page.findChildren<SpaceRows::LargeRow*>()) EXPECT_FALSE(row->stacked()) << "a wide window";
    // The list is built before the first pass, so the minimum size is read before the helper
    // lowers it. A screen of 1024 × 600 at a scale of 1.5 has about 682 × 400, of which 675 × 343
    // remains for the window.
    for (const QSize size : {window.minimumSize(), QSize(632, 413), QSize(675, 343)}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      ASSERT_TRUE(sized(size));
      // Fetched again at each size, so no pointer is carried over from before the resize. The
      // paths are compared first, so that each row is measured against its own file.
      const auto rows = page.findChildren<SpaceRows::LargeRow*>();
      ASSERT_EQ(rows.size(), files.size());
      for (std::size_t index = 0; index < files.size(); ++index) {
        auto* row = rows[index];
        ASSERT_EQ(row->path(), files[index].path);
        for (const std::string& fault : largeRowFaults(*row, files[index])) ADD_FAILURE() << fault;
      }
      // Buttons without a text are left out; for the others a width below the size hint would mean
      // a cut title.
      for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&page) && !button->text().isEmpty()) {
          EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
      }
    }
    MainWindow::reset();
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
  // The kind passed in decides, not the disk: notes.txt is really a folder here but is passed as a
  // file and gets the text icon. The paths under /nowhere need not exist, a suffix in capitals
  // still counts, and .tar.gz is taken as one suffix.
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
  // The body reports through its returned string, which is compared outside: the two icon names on
  // success, or a text saying why it was skipped or what was asked of the mount.
  const auto outcome = inPrivateMounts([&]() -> std::string {
    auto made = StuckMount::mount((folder.path() / "server").string());
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    StuckMount& stuck = *std::get<0>(made);
    std::string names;
    // Empty when the mount received no request while the names were worked out. Both a file and a
    // folder are tried below it.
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

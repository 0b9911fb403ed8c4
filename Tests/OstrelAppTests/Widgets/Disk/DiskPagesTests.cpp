/*
 * Drives the disk cleanup pages and the disk space overview through the real main window, with
 * fake scans, removals, measurements and a fake file viewer behind the models. A test first sets
 * what the fakes will answer, then shows a page or clicks a button, then runs the fake loop and
 * settles before it reads the widgets. What the fakes recorded, such as scan options, revealed
 * paths or the number of measurements, is checked beside the texts on screen. The hooks called in
 * the middle of a scan or measurement are where states that exist only while work is under way get
 * tested.
 */
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/Components/BigRoundButton.h"
#include "OstrelApp/Widgets/Components/CategoryCard.h"
#include "OstrelApp/Widgets/Components/HeroStatus.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Disk/DiskCategoryPage.h"
#include "OstrelApp/Widgets/Disk/DiskHome.h"
#include "OstrelApp/Widgets/Disk/DiskItemCard.h"
#include "OstrelApp/Widgets/Disk/DiskOverviewView.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include "Disk/DiskViewsFixture.h"
#include "QtEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QScrollBar>

namespace ostrel::testing {
namespace {

using C = CleanCategory;

// The report claims all categories and carries the language current at the moment of the call.
// Notice tests rely on that stamp: changing the language afterwards makes these results stop
// fitting.
ScanReport finished(std::vector<CleanItem> items) {
  ScanReport report;
  report.items = std::move(items);
  report.categories = std::vector<C>(allCleanCategories.begin(), allCleanCategories.end());
  report.language = std::string(rawValue(L10n::current()));
  report.duration = 1;
  return report;
}

// The sizes are chosen so that each total on screen tells which items were counted. Without the
// blocked 4.0 MB item the sum is 0.5 + 42 + 15 + 30 + 10 = 97.5 MB; without the sessions as well
// it is 97.0 MB. Tests refer to npm by its index 1, so the order matters.
std::vector<CleanItem> someItems() {
  CleanItem held = cleanItem("simulators", C::xcode, 4'000'000);
  // A blocked item is shown as held back and stays out of the totals that can be freed.
  held.blocked = "Xcode is running";
  CleanItem sessions =
      partedItem("claude/shop", {cleanPart("s1", 300'000, {"/h/.claude/projects/shop/1.jsonl"}),
                                 cleanPart("s2", 200'000, {"/h/.claude/projects/shop/2.jsonl"})});
  sessions.title = "Claude Code · shop · 2 sessions";
  sessions.note = "Sessions Claude Code keeps for resuming";
  CleanItem app =
      cleanItem("node_modules/shop", C::projects, 30'000'000, Safety::safe, {"/h/src/shop/node_modules"});
  // The two project items get different groups, which gives the projects page two group headers.
  app.group = "/h/src/shop";
  CleanItem api =
      cleanItem("node_modules/api", C::projects, 10'000'000, Safety::safe, {"/h/src/api/node_modules"});
  api.group = "/h/src/api";
  return {sessions,
          cleanItem("npm", C::devCaches, 42'000'000, Safety::safe, {"/h/.npm/_cacache"}),
          cleanItem("pip", C::devCaches, 15'000'000, Safety::safe, {"/h/.cache/pip"}),
          held,
          app,
          api};
}

SpaceOverview::Entry entry(const std::string& id, const std::string& title, std::int64_t bytes) {
  SpaceOverview::Entry entry;
  entry.id = id;
  entry.title = title;
  entry.bytes = bytes;
  return entry;
}

// Adds a one-call finished scan to the shared fixture, for tests that start from results rather
// than from the scan itself.
class DiskPages : public DiskViewsFixture {
 protected:
  // A finished scan of every category found these items.
  void scanned(std::vector<CleanItem> items) {
    // The items are captured by value because the hook stays stored in the fixture after this
    // method returns. It also stays in force for later scans until a test assigns another one.
    prepare = [items](FakeScan& scan) { scan.final = finished(items); };
    models->disk().scan(std::nullopt);
    // The scan does its work on the fake loop, so the model has its report only after this run.
    loop.run();
  }
};

// Follows one page object through idle, scanning, results, confirmation, cleaning and the state
// after it. The page and its hero must be the same objects throughout, which is why both addresses
// are kept and compared.
TEST_F(DiskPages, TheHomePageGoesFromScanToResultsToCleanupInPlace) {
  MainView& view = show(MainPage::disk(DiskPage::home()));
  DiskHome& page = shown<DiskHome>();
  HeroStatus* hero = &page.hero();
  EXPECT_EQ(hero->title(), "Find space you can free");
  EXPECT_FALSE(named<CategoryCard>(page, "dev-caches"));

  prepare = [&](FakeScan& scan) {
    // Only npm is streamed, so the running total is 42.0 MB in the middle of the scan, while the
    // final report brings the total to 97.5 MB.
    scan.batches = {{someItems()[1]}};
    scan.midway = [&] {
      // Running the loop inside the hook hands the streamed batch to the page before its title and
      // cards are read.
      loop.run();
      EXPECT_EQ(page.hero().title(), "42.0 MB found so far");
      EXPECT_TRUE(button(page, "stopScan")->isVisibleTo(&page));
      EXPECT_NE(named<CategoryCard>(page, "dev-caches"), nullptr) << "cards come as items stream in";
    };
    scan.final = finished(someItems());
    // One denied path is enough to bring up the notice about unreadable places, in its singular
    // form, and is the path the button must reveal.
    scan.final.denied = {"/h/Library/Mail"};
    scan.final.claudeCleanupDays = 14;
  };
  click(button(page, "scan"));
  loop.run();
  settle();
  EXPECT_EQ(&page.hero(), hero) << "the hero is kept and updated";
  EXPECT_EQ(&shown<DiskHome>(), &page) << "the page is not made anew";
  // 0.5 + 42 + 15 + 30 + 10 MB; the blocked simulators item is left out.
  EXPECT_EQ(hero->title(), "97.5 MB can be freed");
  auto* devCaches = named<CategoryCard>(page, "dev-caches");
  ASSERT_NE(devCaches, nullptr);
  EXPECT_EQ(devCaches->status(), "57.0 MB");
  EXPECT_EQ(devCaches->count(), 2);
  // The category's only item is blocked, so nothing can be freed and its 4.0 MB appear as held
  // back.
  EXPECT_EQ(named<CategoryCard>(page, "xcode")->status(), "0 B · 4.0 MB held back");
  EXPECT_TRUE(texts(page).contains("1 location could not be read. Results may be incomplete."));
  // No setting here lets an app read more than its user may: the notice says so, and its button
  // shows the unreadable places in the file manager instead of opening a settings link.
  EXPECT_TRUE(texts(page).contains("Ostrel reads only what your user account can read."));
  QAbstractButton* showUnreadable = button(page, "showUnreadable");
  EXPECT_EQ(showUnreadable->text(), "Show Them in the File Manager");
  click(showUnreadable);
  ASSERT_EQ(viewer.revealed.size(), 1u);
  EXPECT_EQ(viewer.revealed[0], std::vector<std::string>{"/h/Library/Mail"});
  EXPECT_TRUE(viewer.opened.empty());
  EXPECT_TRUE(
      texts(page).contains("Claude Code deletes its own sessions after 14 days (cleanupPeriodDays)."));
  EXPECT_FALSE(named<QWidget>(page, "partialResults")->isVisibleTo(&page));

  // Cleaning the safe items leaves out the 0.5 MB of sessions, so the sheet asks about 97.0 MB and
  // not the hero's 97.5 MB.
  click(button(page, "cleanSafe"));
  ConfirmSheet* confirm = sheet();
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(texts(*confirm).contains("Clean 97.0 MB?"));
  EXPECT_TRUE(texts(*confirm).contains("delete · 42.0 MB · npm (1 path)"));
  EXPECT_FALSE(texts(*confirm).contains("Claude Code")) << "only the safe items";
  // The result is empty when no list could be measured, so it must be asserted before it is
  // dereferenced.
  const auto contrast = testing::weakestListContrast(*confirm);
  ASSERT_TRUE(contrast) << "the list is shown";
  EXPECT_GE(*contrast, 4.5) << "the list reads against what is drawn behind it";
  click(confirm->confirmButton());
  // Checked before the loop runs: the removal is still pending here, which is the only moment the
  // cleaning title can be seen.
  EXPECT_TRUE(models->disk().cleaning());
  EXPECT_EQ(hero->title(), "Cleaning…");
  loop.run();
  settle();
  // The fake removes whatever it is given unless told otherwise, so both dev cache items are gone.
  // The blocked Xcode item was never part of the cleanup and keeps its card.
  EXPECT_EQ(named<CategoryCard>(page, "dev-caches"), nullptr) << "every item of the category was removed";
  EXPECT_NE(named<CategoryCard>(page, "xcode"), nullptr) << "the others stay";
  EXPECT_TRUE(named<QLabel>(page, "lastResult")->text().startsWith("deleted 97.0 MB (estimated file size)"));
  EXPECT_FALSE(view.cleanupNoticeShown()) << "nothing failed";
}

// A category page slides in; a banner shown above it meanwhile moves it down and shortens it, so
// that when the slide ends its header is below the banner and its footer on the window's bottom
// edge, without waiting for another layout.
TEST_F(DiskPages, ACategoryPageSlidingInKeepsToTheLayoutThatChangesMeanwhile) {
  scanned(someItems());
  MainView& view = show(MainPage::disk(DiskPage::home()));
  // The fixture turns motion off for its whole life; this scope turns it on again for the rest of
  // the test. It comes after the first page is shown, so only the change to the category page
  // slides.
  DisplaySettings::Scope moving{DisplayOptions{.reduceMotion = false}};
  MainWindow::state().setPage(MainPage::disk(DiskPage::of(C::devCaches)));
  // Without a slide under way the rest of the test would pass without testing anything, so this
  // stops it here.
  ASSERT_TRUE(view.pageAnimating());
  models->monitor().setLastError("The sensors could not be read.");
  ASSERT_TRUE(view.errorBannerShown());
  // The slide is waited for with a condition, and nothing asks for a new layout afterwards; the
  // geometry has to be right as the slide leaves it.
  ASSERT_TRUE(testing::runUntil([&] { return !view.pageAnimating(); }));
  QWidget* page = view.pageWidget();
  ASSERT_NE(qobject_cast<DiskCategoryPage*>(page), nullptr);
  auto* banner = view.findChild<QWidget*>("errorBanner");
  ASSERT_NE(banner, nullptr);
  // Both areas are mapped to the main view, since widgets with different parents can be compared
  // only in shared coordinates.
  const QRect bannerArea(banner->mapTo(&view, QPoint()), banner->size());
  const QRect pageArea(page->mapTo(&view, QPoint()), page->size());
  // QRect's bottom is its last row of pixels, top + height - 1, so a strictly greater top means
  // that the two do not share a row.
  EXPECT_GT(pageArea.top(), bannerArea.bottom()) << "the page's header is below the banner";
  EXPECT_EQ(pageArea.bottom(), view.rect().bottom()) << "the footer sits on the window's bottom edge";
  EXPECT_EQ(pageArea.right(), view.rect().right());
}

// At the default width every cleanup category's row in the sidebar shows its whole title beside
// its size, the longest English titles and figures included.
TEST_F(DiskPages, TheSidebarsCategoryTitlesFitAtTheDefaultWidth) {
  std::vector<CleanItem> items;
  // One item of 888.8 GB in each category makes every size figure wide, which leaves the titles
  // the least room.
  for (C category : allCleanCategories)
    items.push_back(cleanItem(std::string(rawValue(category)), category, 888'800'000'000, Safety::safe));
  scanned(items);
  MainView& view = show(MainPage::disk(DiskPage::of(C::projects)));
  // The fixture resizes the window to 1100 when it shows a page. If the window could not take that
  // width, the check below would be about another layout.
  ASSERT_EQ(MainWindow::window()->width(), 1100);
  const SidebarList& rows = view.sidebar().rows();
  int categories = 0;
  for (std::size_t index = 0; index < rows.items().size(); ++index) {
    SidebarRow* row = rows.row(index);
    // Some entries of the list have no row widget, so they are skipped and not counted.
    if (row == nullptr) continue;
    if (row->item().indent) ++categories;
    // The drawn title differs from the row's text once it has been shortened to fit.
    EXPECT_EQ(row->drawnTitle(), row->text()) << row->text().toStdString();
  }
  // Guards the loop above: with rows missing, it would pass having compared too few titles. The
  // extra one is the disk overview's row, which is indented like the categories.
  EXPECT_EQ(categories, static_cast<int>(allCleanCategories.size()) + 1) << "the overview and each category";
}

// Counts reads of the saved report. Refreshing the same page must not read again, while going to
// another disk page with still no results does.
TEST_F(DiskPages, ADiskPageShownWithNothingLooksForASavedReportOnce) {
  show(MainPage::disk(DiskPage::home()));
  EXPECT_EQ(disk.cacheReads, 1);
  publish();
  MainWindow::window()->view().refresh();
  EXPECT_EQ(disk.cacheReads, 1) << "not again at every sample";
  disk.saved = finished(someItems());
  // The saved report also states the options it was made with, because it is taken only if it fits
  // what a scan would use now.
  disk.saved->olderThanDays = 30;
  disk.saved->discoverProjectRoots = true;
  disk.saved->projectRoots = std::vector<std::string>{};
  show(MainPage::disk(DiskPage::of(C::devCaches)));
  EXPECT_TRUE(models->disk().report()) << "another disk page looks again, and takes what fits";
  // The two cards are npm and pip, which shows that the saved items reached the page with no scan
  // run.
  EXPECT_EQ(shown<DiskCategoryPage>().cards().size(), 2u);
}

// Presses Stop from inside the running scan, so the cancellation arrives while there are results
// but no final report yet.
TEST_F(DiskPages, StoppingAScanLeavesItsPartialResultsMarked) {
  show(MainPage::disk(DiskPage::home()));
  DiskHome& page = shown<DiskHome>();
  prepare = [&](FakeScan& scan) {
    scan.batches = {{someItems()[1]}};
    scan.final = finished({someItems()[1]});
    scan.midway = [&] {
      loop.run();
      click(button(page, "stopScan"));
      // The button goes dead at the click itself, while the scan has still to come to its end.
      EXPECT_FALSE(button(page, "stopScan")->isEnabled()) << "pressing twice does nothing";
    };
  };
  models->disk().scan(std::nullopt);
  loop.run();
  EXPECT_TRUE(scans[0]->cancelled);
  EXPECT_TRUE(named<QWidget>(page, "partialResults")->isVisibleTo(&page));
}

// Makes the results stop fitting in two ways, first by language and then by scope, and checks that
// the notice shows on disk pages only and that its button starts a new scan.
TEST_F(DiskPages, TheMainViewSaysWhenResultsNoLongerFitAndScansAgain) {
  MainView& view = show(MainPage::disk(DiskPage::of(C::devCaches)));
  scanned(someItems());
  settle();
  EXPECT_FALSE(view.cleanupNoticeShown());
  // The report was stamped with the language of its scan, so switching languages alone is enough
  // to bring the notice up.
  L10n::setOverride(Language::simplifiedChinese);
  view.refresh();
  EXPECT_TRUE(view.cleanupNoticeShown());
  // Going back to English removes the first reason, so the notice text checked below can come only
  // from the changed scope.
  L10n::setOverride(Language::english);
  models->disk().setScope(DiskModel::Scope::ai);
  MainWindow::state().setPage(MainPage::disk(DiskPage::home()));
  settle();
  ASSERT_TRUE(view.cleanupNoticeShown());
  EXPECT_EQ(view.cleanupNotice().text(), "Scan scope changed. Scan again to update these results.");
  EXPECT_FALSE(view.diskBannerShown());
  click(&view.noticeScan());
  EXPECT_TRUE(models->disk().scanning());
  EXPECT_FALSE(view.noticeScan().isEnabled());
  loop.run();
  // The last scan is the one the notice started; its options show that it used the new scope and
  // not the old one.
  EXPECT_EQ(scans.back()->options.categories.size(), 4u) << "the AI scope";
  MainWindow::state().setPage(MainPage::overview());
  settle();
  EXPECT_FALSE(view.cleanupNoticeShown()) << "only on disk cleanup pages";
}

TEST_F(DiskPages, ACategoryPageListsSearchesGroupsAndCleans) {
  scanned(someItems());
  show(MainPage::disk(DiskPage::of(C::projects)));
  DiskCategoryPage& projects = shown<DiskCategoryPage>();
  EXPECT_EQ(projects.findChildren<QWidget*>("groupHeader").size(), 2u);
  EXPECT_TRUE(texts(projects).contains("/h/src/shop"));
  // 30 + 10 MB, both safe and therefore ticked as soon as the scan ends.
  EXPECT_EQ(named<QLabel>(projects, "categorySummary")->text(), "40.0 MB · 40.0 MB selected");

  show(MainPage::disk(DiskPage::of(C::devCaches)));
  DiskCategoryPage& page = shown<DiskCategoryPage>();
  ASSERT_EQ(page.cards().size(), 2u);
  // The spaces and capitals must not matter: this has to find the item called pip.
  page.search().setText("  PIP  ");
  settle();
  EXPECT_EQ(page.cards().size(), 1u);
  EXPECT_TRUE(button(page, "clearSearch")->isVisibleTo(&page));
  page.search().setText("nothing like it");
  settle();
  EXPECT_TRUE(texts(page).contains("No matching items"));
  click(button(page, "clearSearch"));
  settle();
  EXPECT_EQ(page.cards().size(), 2u);
  page.search().setText("pip");
  // Sent straight after the text is set, with no settling between, so Escape has to work on the
  // field's text even before the list has followed it.
  QTest::keyClick(&page.search(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(page.search().text(), "") << "Escape clears the search first";
  EXPECT_EQ(page.cards().size(), 2u);

  click(button(page, "selectNone"));
  EXPECT_EQ(named<QLabel>(page, "selectedCount")->text(), "0 items selected")
      << "None clears the ticks of every page, the projects' too";
  EXPECT_EQ(button(page, "cleanSelected")->text(), "Clean 0 B");
  EXPECT_FALSE(button(page, "cleanSelected")->isEnabled());
  click(button(page, "selectSafe"));
  EXPECT_EQ(named<QLabel>(page, "selectedCount")->text(), "2 items selected");
  // Finds npm by its id so that the test does not depend on how the page sorts its cards.
  DiskItemCard* npm = page.cards()[0]->item().id == "npm" ? page.cards()[0] : page.cards()[1];
  click(npm->tick());
  EXPECT_FALSE(models->disk().selected().contains("npm"));
  // Unticking npm's 42 MB leaves pip's 15 MB.
  EXPECT_EQ(button(page, "cleanSelected")->text(), "Clean 15.0 MB");
  // The caller owns the menu the card builds, so it is held here and deleted at the end of the
  // test. Its actions are used by position: 1 copies the name, 0 reveals the paths.
  std::unique_ptr<QMenu> menu(npm->menu());
  menu->actions()[1]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "npm");
  menu->actions()[0]->trigger();
  ASSERT_EQ(viewer.revealed.size(), 1u);
  EXPECT_EQ(viewer.revealed[0], std::vector<std::string>{"/h/.npm/_cacache"});

  click(button(page, "cleanSelected"));
  ASSERT_NE(sheet(), nullptr);
  // Taking the focus now would let typing go to the page behind the open sheet.
  page.focusSearch();
  EXPECT_FALSE(page.search().hasFocus()) << "not while the confirmation is open";
  click(sheet()->cancelButton());
  settle();
  EXPECT_FALSE(models->disk().cleaning());
}

// Opens a card made of parts and follows its ticks into the model: the item is selected while at
// least one part is ticked, and the unticked parts are kept as exclusions.
TEST_F(DiskPages, AnOpenedCardTicksPartsAndShowsHowItGoes) {
  scanned(someItems());
  show(MainPage::disk(DiskPage::of(C::aiSessions)));
  DiskCategoryPage& page = shown<DiskCategoryPage>();
  ASSERT_EQ(page.cards().size(), 1u);
  DiskItemCard* card = page.cards()[0];
  EXPECT_FALSE(card->expanded());
  // The point lies on the card's row itself, away from the buttons, which take their own clicks.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(200, 25));
  settle();
  ASSERT_TRUE(card->expanded()) << "a click on the row opens the card";
  EXPECT_TRUE(page.opened().contains("claude/shop"));
  EXPECT_TRUE(texts(*card).contains("2 sessions"));
  EXPECT_TRUE(texts(*card).contains(
      "Your data, probably no longer needed. It goes to the Trash, so you can still get it back."));
  auto ticks = card->findChildren<QToolButton*>("partTick");
  ASSERT_EQ(ticks.size(), 2u);
  // Nothing of this item was ticked, since it is not a safe one. Ticking only the second part
  // therefore selects the item and excludes s1, and the size falls from 500 KB to the 200 KB of
  // s2.
  click(ticks[1]);
  EXPECT_TRUE(models->disk().selected().contains("claude/shop"));
  EXPECT_EQ(models->disk().excluded().at("claude/shop"), std::set<std::string>{"s1"});
  EXPECT_EQ(named<QLabel>(*card, "itemSize")->text(), "200 KB");
  click(button(*card, "allParts"));
  EXPECT_EQ(named<QLabel>(*card, "itemSize")->text(), "500 KB");
  click(button(*card, "noParts"));
  EXPECT_FALSE(models->disk().selected().contains("claude/shop"));
  // Changing ticks has to update the card in place; a card made anew would leave this pointer
  // dangling and lose its opened state.
  EXPECT_EQ(page.cards()[0], card) << "the card is kept";
  click(button(*card, "itemChevron"));
  settle();
  EXPECT_FALSE(card->expanded());
}

TEST_F(DiskPages, AnEmptyCategoryPageSaysWhyAndScansItsCategory) {
  show(MainPage::disk(DiskPage::of(C::browsers)));
  DiskCategoryPage& page = shown<DiskCategoryPage>();
  EXPECT_TRUE(texts(page).contains("Find space you can free"));
  prepare = [&](FakeScan& scan) {
    scan.midway = [&] {
      loop.run();
      EXPECT_TRUE(texts(page).contains("Looking…"));
      EXPECT_TRUE(button(page, "stopScan")->isVisibleTo(&page));
    };
    scan.final = finished({});
    // The helper claims all categories; this narrows the report to the one that was scanned, as a
    // scan started from this page covers no other.
    scan.final.categories = std::vector<C>{C::browsers};
  };
  click(button(page, "emptyScan"));
  loop.run();
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->options.categories, std::set<C>{C::browsers});
  settle();
  EXPECT_TRUE(texts(page).contains("Nothing here."));
}

// Walks the overview from measuring to its rows, the unreadable places and the route into a
// category scan.
TEST_F(DiskPages, TheOverviewMeasuresOnScreenAndLeadsToTheCleanup) {
  // As df shows a volume whose administrator reserve is 20 GB: neither used nor free.
  reading = DiskSpaceSnapshot{"1:1", 500'000'000'000, 100'000'000'000, Date(loop.now()), std::nullopt,
                              380'000'000'000};
  // Only this entry gets a child, so it is the one whose header opens sub-rows; Homebrew has an
  // action that is a command, and this one has a suggestion in words.
  SpaceOverview::Entry caches = entry("caches", "Caches", 30'000'000'000);
  SpaceOverview::Entry child = entry("child", "~/Library/Caches/com.example", 20'000'000'000);
  child.path = "/h/Library/Caches/com.example";
  caches.children = {child};
  caches.action = "Empty the Trash in the file manager";
  SpaceOverview::Entry homebrew = entry("homebrew", "Homebrew", 2'000'000'000);
  homebrew.action = "brew cleanup -s --prune=all";
  measured.capacity = 500'000'000'000;
  measured.free = 100'000'000'000;
  measured.entries = {caches, homebrew};
  measured.unreadable = std::vector<std::string>{"/var/lib/private", "/root"};
  // The text exists only while measuring, so it is read from inside the fake measurement; once the
  // page is shown, the measurement is already over.
  midMeasure = [&] {
    EXPECT_TRUE(texts(shown<DiskOverviewView>()).contains("Measuring where your disk space is…"));
  };
  show(MainPage::disk(DiskPage::overview()));
  DiskOverviewView& page = shown<DiskOverviewView>();
  EXPECT_EQ(measurements, 1) << "shown without results, it measures";
  EXPECT_EQ(named<QLabel>(page, "capacityCaption")->text(), "380 GB used of 500 GB · 100 GB free");
  EXPECT_TRUE(texts(page).contains("→ brew cleanup -s --prune=all"));
  // A command is set in the fixed-width face, a suggestion in words in the application's own.
  for (QLabel* action : page.findChildren<QLabel*>("rowAction")) {
    if (action->text().startsWith("→ brew"))
      EXPECT_EQ(action->font().family(), "monospace");
    else
      EXPECT_EQ(action->font().family(), QApplication::font().family()) << action->text().toStdString();
  }
  // Makes sure the loop above saw both faces, one action for each entry.
  EXPECT_EQ(page.findChildren<QLabel*>("rowAction").size(), 2u);
  auto rows = page.findChildren<QWidget*>("overviewRow");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(texts(page).contains("~/Library/Caches/com.example"));
  click(page.findChildren<QPushButton*>("rowHeader")[0]);
  EXPECT_TRUE(page.open().contains("caches"));
  EXPECT_TRUE(texts(page).contains("~/Library/Caches/com.example")) << "its sub-rows";
  // Opening the entry shows its child without adding another top-level row.
  EXPECT_EQ(page.findChildren<QWidget*>("overviewRow").size(), 2u);
  EXPECT_TRUE(texts(page).contains("2 locations could not be read. Results may be incomplete."));
  click(button(page, "showUnreadable"));
  ASSERT_EQ(viewer.revealed.size(), 1u);
  // The paths were given in the other order, so this also checks that they are revealed sorted.
  EXPECT_EQ(viewer.revealed[0], (std::vector<std::string>{"/root", "/var/lib/private"}));

  // Set before the click, because the route opens the category page and starts its scan at once.
  prepare = [&](FakeScan& scan) { scan.final = finished({}); };
  auto routes = page.findChildren<QAbstractButton*>("cleanupRoute");
  QAbstractButton* developer = nullptr;
  for (QAbstractButton* route : routes) {
    if (route->text() == "Scan developer caches") developer = route;
  }
  click(developer);
  settle();
  EXPECT_EQ(MainWindow::state().page(), MainPage::disk(DiskPage::of(C::devCaches)));
  loop.run();
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->options.categories, std::set<C>{C::devCaches});
}

// Leaving the overview cuts its measurement short without anyone pressing Stop: coming back
// measures again and says nothing of a stop.
TEST_F(DiskPages, LeavingTheOverviewCutsItsMeasurementShortAndComingBackMeasuresAgain) {
  measured.entries = {entry("caches", "Caches", 30'000'000'000)};
  show(MainPage::overview());
  // The page changes from inside the measurement. The fixture looks at the cancellation token only
  // after this hook, so the result it returns is already marked as cancelled.
  midMeasure = [&] {
    MainWindow::state().setPage(MainPage::fans());
    settle();
  };
  MainWindow::state().setPage(MainPage::disk(DiskPage::overview()));
  settle();
  loop.run();
  EXPECT_EQ(measurements, 1);
  EXPECT_FALSE(models->spaceOverview().measuring());
  EXPECT_FALSE(models->spaceOverview().stopped());

  // Left in place, the hook would leave the page again and cut the second measurement short too.
  midMeasure = nullptr;
  MainWindow::state().setPage(MainPage::disk(DiskPage::overview()));
  settle();
  loop.run();
  settle();
  EXPECT_EQ(measurements, 2) << "measured again on return";
  auto& page = shown<DiskOverviewView>();
  EXPECT_TRUE(texts(page).contains("Caches"));
  EXPECT_FALSE(texts(page).contains("Measurement stopped")) << texts(page).toStdString();

  midMeasure = [&] { MainWindow::window()->close(); };
  models->spaceOverview().measure();
  loop.run();
  EXPECT_FALSE(models->spaceOverview().measuring()) << "closing the window cuts it short too";
  EXPECT_FALSE(models->spaceOverview().stopped());
}

TEST_F(DiskPages, EveryDiskPageInBothLanguages) {
  // 460 of 500 GB used is 92 %, past the 85 % at which the capacity bar turns orange; the last
  // check of each round needs that colour on screen.
  reading = DiskSpaceSnapshot{"1:1", 500'000'000'000, 40'000'000'000, Date(loop.now()), std::nullopt,
                              460'000'000'000};
  measured.entries = {entry("caches", "Caches", 30'000'000'000)};
  measured.unreadable = std::vector<std::string>{"/root"};
  for (Language language : allLanguages) {
    L10n::setOverride(language);
    const bool english = language == Language::english;
    const std::string suffix = english ? "-en" : "-zh-Hans";
    // Scanned anew in each language, since a report stamped with the other one would bring up the
    // notice about outdated results.
    scanned(someItems());
    struct Shot {
      MainPage page;
      const char* name;
      const char* english;
      const char* chinese;
    };
    const Shot shots[] = {
        {MainPage::disk(DiskPage::home()), "disk-home", "Scan again", "重新扫描"},
        {MainPage::disk(DiskPage::of(C::devCaches)), "disk-dev-caches", "items selected", "已选"},
        {MainPage::disk(DiskPage::of(C::projects)), "disk-projects", "/h/src/shop", "/h/src/shop"},
        {MainPage::disk(DiskPage::overview()), "disk-overview", "Where your disk space is", "磁盘空间的去向"},
    };
    for (const Shot& shot : shots) {
      SCOPED_TRACE(shot.name);
      MainView& view = show(shot.page);
      EXPECT_TRUE(
          texts(*view.pageWidget()).contains(QString::fromUtf8(english ? shot.english : shot.chinese)))
          << texts(*view.pageWidget()).toStdString();
      const QImage image = MainWindow::window()->grab().toImage();
      ASSERT_FALSE(image.isNull());
      // The name joins page and language, for example disk-home-en, so the grabs of the two
      // languages do not overwrite each other.
      savePageGrab(image, shot.name + suffix);
    }
    EXPECT_TRUE(texts(shown<DiskOverviewView>())
                    .contains(QString::fromUtf8(english ? "Ostrel reads only what your user account can read."
                                                        : "Ostrel 只读取你的用户帐户能读取的内容。")));
    EXPECT_EQ(button(shown<DiskOverviewView>(), "showUnreadable")->text(),
              QString::fromUtf8(english ? "Show Them in the File Manager" : "在文件管理器中显示这些位置"));
    // The overview is the last of the shots, so the window still shows it when the loop ends.
    EXPECT_TRUE(contains(MainWindow::window()->grab().toImage(), Paint::color(Palette::orange)))
        << "the overview's capacity bar above 85 %";
  }
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// The notice above the Smart Scan page scrolls with it, so the page's header never slides under
// it; a category page's title gives way to its search field in a narrow window.
TEST_F(DiskPages, ABannerNeverCoversAHeader) {
  auto items = someItems();
  // Gives the system category an item, as the second half of each round opens that page.
  items.push_back(cleanItem("user-logs", C::system, 3'000'000, Safety::safe, {"/h/Library/Logs/x"}));
  for (int width : {800, 1100}) {
    for (const char* language : {"en", "zh-Hans"}) {
      SCOPED_TRACE(std::to_string(width) + " " + language);
      // Each round scans in English first. Without this the second language's choice would last
      // into the next round, and its results would be stamped with Chinese.
      defaults.set(Settings::language, std::string("en"));
      settle();
      show(MainPage::disk(DiskPage::home()));
      // Showing a page sets the width to 1100, so the width under test has to be set after it,
      // here and again for the category page.
      MainWindow::window()->resize(width, 740);
      scanned(items);
      settle();
      ASSERT_EQ(MainWindow::window()->width(), width);
      // Results scanned in English, then Chinese chosen or the scope changed: the notice asks for
      // a new scan.
      defaults.set(Settings::language, std::string(language));
      models->disk().setScope(DiskModel::Scope::ai);
      settle();
      MainView& view = MainWindow::window()->view();
      view.refresh();
      settle();
      ASSERT_TRUE(view.cleanupNoticeShown());
      QWidget* window = MainWindow::window();
      DiskHome& home = shown<DiskHome>();
      auto* notice = named<QWidget>(view, "cleanupNotice");
      auto* hero = named<QWidget>(home, "diskHero");
      // Where the notice stands with the page at its top (the page comes back scrolled as it was
      // left).
      const int top = notice->mapTo(window, QPoint(0, 0)).y() + home.verticalScrollBar()->value();
      // Its shadow too is painted by what scrolls, and is cut with it at the viewport's edge.
      EXPECT_EQ(Halo::hostOf(*notice), home.widget());
      // The offsets run from the top to the very end of the page. The scroll bar clamps values
      // beyond its range, so the checks read its value back instead of using the requested one.
      for (int scrolled : {0, 40, 120, home.verticalScrollBar()->maximum()}) {
        home.verticalScrollBar()->setValue(scrolled);
        settle();
        const QRect noticeArea(notice->mapTo(window, QPoint(0, 0)), notice->size());
        const QRect heroArea(hero->mapTo(window, QPoint(0, 0)), hero->size());
        // Scrolled by 40, the notice must stand exactly 40 pixels higher than with the page at its
        // top.
        EXPECT_EQ(noticeArea.top(), top - home.verticalScrollBar()->value()) << "the notice scrolls with the page";
        EXPECT_LT(noticeArea.bottom(), heroArea.top()) << "scrolled by " << scrolled;
      }

      show(MainPage::disk(DiskPage::of(C::system)));
      MainWindow::window()->resize(width, 740);
      settle();
      ASSERT_EQ(MainWindow::window()->width(), width);
      DiskCategoryPage& page = shown<DiskCategoryPage>();
      const QString name =
          language == std::string("en") ? QString("System & apps") : QString::fromUtf8("系统与应用");
      QLabel* title = nullptr;
      // The title is found by its text, so the name has to match the language of the round.
      for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->text() == name) title = label;
      }
      ASSERT_NE(title, nullptr);
      auto* search = named<QLineEdit>(page, "search");
      const int titleEnd = title->mapTo(&page, QPoint(title->width(), 0)).x();
      const int searchStart = search->mapTo(&page, QPoint(0, 0)).x();
      // At least 8 pixels stay free between the two, measured in the page's own coordinates.
      EXPECT_LE(titleEnd + 8, searchStart) << "the title keeps clear of the search field";
      EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(name)) << "the whole title fits";
    }
  }
  // Puts the language setting back to English, so the last round's Chinese does not outlast the
  // test.
  defaults.set(Settings::language, std::string("en"));
  settle();
}

}  // namespace
}  // namespace ostrel::testing

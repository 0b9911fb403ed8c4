/*
 * Drives the apps page through its own widgets and checks what it shows, from the list of cards
 * and its search to the sheets that confirm a move to the Trash. The first fixture puts a bare
 * page over a model whose background work runs when a test asks for it, so a test can stop between
 * the list arriving, the sizes coming in and the load ending. The second opens the page inside the
 * main window, where page and tab changes go through the window's state. Results and layout reach
 * the widgets through the task queue and Qt's event loop, so both are run before the widgets are
 * read.
 */
#include "OstrelApp/Widgets/Apps/AppsPage.h"

#include "AppFixture.h"
#include "CleanKit/Format/ByteFormat.h"
#include "KeyboardWalk.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Apps/AppsPageRules.h"
#include "OstrelApp/Widgets/Apps/AppCard.h"
#include "OstrelApp/Widgets/Apps/AppsParts.h"
#include "OstrelApp/Widgets/Apps/CardStack.h"
#include "OstrelApp/Widgets/Apps/OrphanCard.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Support/AccessibleValue.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/TooltipStyle.h"
#include "OstrelL10n/L10n.h"
#include "Platform/GioTrash.h"
#include "Platform/SystemPaths.h"
#include "PageGrabs.h"
#include "QtEnvironment.h"
#include "Support/AppsFakes.h"
#include "Support/DiskFakes.h"
#include "Support/LanguageScope.h"
#include "Support/TemporaryFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace ostrel::testing {
namespace {

// Visibility is asked relative to `root`, not to the screen, so the texts can be read from a card
// that was never shown, as shownBy() does, while a label hidden inside it is still left out.
QStringList labels(QWidget& root) {
  QStringList all;
  for (QLabel* label : root.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&root)) continue;
    all << label->text();
  }
  return all;
}

// The usual start is open(), which shows the page, then loaded(), which lets the model finish.
// Tests that need other apps change `world.uninstaller` before the model loads; those that loop
// over several setups also put a new model into `world.model` before they open the page again.
class AppsPageTest : public ::testing::Test {
 protected:
  // The sizes are chosen so that totals can be checked by hand: 5.0 MB and 700 KB of files for
  // `arc`, 3.0 MB for `slack` and 800 KB for `guarded` make 9.5 MB. `brew` is listed with no
  // measurement, so it adds nothing to that sum but still counts as the fourth app.
  AppsPageTest() {
    auto& u = world.uninstaller;
    arc.version = "1.50";
    guarded.protection = "protected: password manager, VPN, input method or security software";
    brew.cask = "zed";
    // The list is in name order, which is the order the cards take until sizes arrive. `guarded`
    // gets its protection above, before it is copied in here through onePassword(); a test that
    // changes `guarded` later has to set `listed` again, as the tooltip test does.
    u.listed = {onePassword(), arc, slack, brew};
    u.measurements = {
        {arc.path,
         measuredApp(arc, 5'000'000, {{"/Users/me/Library/Caches/company.thebrowser.Browser", 700'000}})},
        {slack.path, measuredApp(slack, 3'000'000)},
        {guarded.path, measuredApp(guarded, 800'000)}};
    u.runningPaths = {slack.path};
    // The first group holds 3.0 and 1.5 MB, the second 1.2 MB, so both come to 5.7 MB. The first
    // place was changed 90 days before the world's clock, which the card words as 3 months; the
    // other two places carry no date, so the second group's card shows none.
    u.search.groups = {{"com.gone.editor",
                        {{"/Users/me/Library/Application Support/com.gone.editor", 3'000'000,
                          world.clock - std::chrono::hours(24 * 90)},
                         {"/Users/me/Library/Caches/com.gone.editor", 1'500'000}}},
                       {"net.oldgame.app", {{"/Users/me/Library/Containers/net.oldgame.app", 1'200'000}}}};
  }
  InstalledApp onePassword() const { return guarded; }

  // The page over the model, shown at a window's size, its tab switch writing straight back.
  // Time stands still for its list of cards: every turn has room for every card, whatever the
  // machine's speed (how a turn's budget cuts the making is tested on its own).
  AppsPage& open(AppsTab tab = AppsTab::installed) {
    // The callback reads the `page` member when a tab is chosen, not when the page is built, so it
    // needs the assignment to be complete by then. It stands in for the main window, which in the
    // second fixture hands the chosen tab back through its state.
    page = std::make_unique<AppsPage>(model(), viewer, tab, [this](AppsTab chosen) { page->setTab(chosen); });
    page->appsStack()->clock = [] { return std::chrono::nanoseconds(0); };
    page->resize(900, 700);
    page->show();
    return *page;
  }
  AppsModel& model() { return *world.model; }
  // The tasks come first, as they change the model; the events after them let the page lay itself
  // out and make the cards that follow from the change. Where a test needs to see a state in
  // between, it calls the queue's runDetached() and runMain() instead.
  void loaded() {
    world.tasks->run();
    QCoreApplication::processEvents();
  }

  // Members are built in this order and destroyed in reverse. English is therefore set before the
  // world and its model exist, and it is put back after they are gone.
  LanguageScope english{Language::english};
  AppsModelWorld world;
  FakeFileViewer viewer;
  InstalledApp guarded = listedApp("1Password", "com.agilebits.onepassword7");
  InstalledApp arc = listedApp("Arc", "company.thebrowser.Browser");
  InstalledApp slack = listedApp("Slack", "com.tinyspeck.slackmacgap");
  InstalledApp brew = listedApp("Zed", "dev.zed.Zed", "/Users/me/Applications");
  // Declared last so that it is destroyed first: the page is built over the model in `world` and
  // over `viewer`, and both have to outlive it.
  std::unique_ptr<AppsPage> page;
};

TEST_F(AppsPageTest, DrawsBothTabsInBothLanguages) {
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    LanguageScope scope(language);
    // Each round needs a model that has loaded nothing, so the load happens under that round's
    // language. The clock is passed as a function and reads the world's fixed time, which keeps
    // ages such as \"3mo ago\" the same on any day.
    world.model = std::make_unique<AppsModel>(AppsModel::Parts{world.tasks, world.uninstaller.actions(),
                                                               "/Users/me", [this] { return world.clock; }});
    open();
    loaded();
    // One card is opened before the grab, so the saved picture shows a file list as well as closed
    // cards.
    page->appCard(arc.path)->chevron()->click();
    QCoreApplication::processEvents();
    QImage installed = grabOnBackdrop(*page);
    savePageGrab(installed, std::string("apps-installed-") + std::string(rawValue(language)));
    EXPECT_FALSE(installed.isNull());
    bool chinese = language == Language::simplifiedChinese;
    QString subtitle = page->subtitle()->text();
    EXPECT_EQ(subtitle, chinese ? QString::fromUtf8("4 个应用 · 连同文件共 9.5 MB")
                                : "4 apps · 9.5 MB with their files");
    EXPECT_TRUE(labels(*page).contains("Homebrew")) << "never translated";

    page->tabs()->choose(1);
    loaded();
    // The selection is set on the model instead of by a click, so the button's text below also
    // shows that the page follows the model. Of the 5.7 MB found, the selected group holds 1.2 MB,
    // and that is the amount the button has to name.
    model().setSelectedOrphans({"net.oldgame.app"});
    page->orphanCard("com.gone.editor")->chevron()->click();
    QCoreApplication::processEvents();
    QImage leftovers = grabOnBackdrop(*page);
    savePageGrab(leftovers, std::string("apps-leftovers-") + std::string(rawValue(language)));
    QString status = page->subtitle()->text();
    EXPECT_EQ(status,
              chinese ? QString::fromUtf8("2 个已删除的应用留下 5.7 MB") : "5.7 MB in 2 apps that are gone")
        << status.toStdString();
    EXPECT_EQ(page->button("moveToTrash")->text(),
              chinese ? QString::fromUtf8("将 1.2 MB 移到回收站") : "Move 1.2 MB to Trash");
    // The page goes before the next round replaces the model it was built over. Without this the
    // old page would still stand while its model is destroyed.
    page.reset();
  }
}

TEST_F(AppsPageTest, CardsAreKeptAndMovedAsMeasurementsArrive) {
  open();
  // The queue has two sides. runDetached() does the background work, whose reports then wait for
  // the window's thread; runMain(1) delivers the first of them. This is how the test sees the list
  // before any size is known.
  world.tasks->runDetached();
  world.tasks->runMain(1);  // the list, nothing measured
  ASSERT_EQ(page->cards().size(), 4u);
  AppCard* arcCard = page->appCard(arc.path);
  EXPECT_EQ(page->cards()[1], arcCard) << "unmeasured apps stand in name order";
  // An app without a measurement shows an ellipsis for its total and hides the files line, instead
  // of showing a zero that could be taken for a real size.
  EXPECT_EQ(arcCard->findChild<QLabel*>("total")->text(), "…");
  EXPECT_TRUE(arcCard->findChild<QLabel*>("files")->isHidden());
  // The card is opened before its files are known, so that the later checks cover an open file
  // list that has to grow from one path to two.
  arcCard->chevron()->click();
  ASSERT_NE(arcCard->files(), nullptr);
  EXPECT_EQ(arcCard->files()->findChildren<ElidedLabel*>("path").size(), 1)
      << "only the bundle before measuring";
  // No files are known yet, which is not the same as none found, so the sentence must not appear
  // until a measurement has come back empty, as it does for `slack` at the end.
  EXPECT_FALSE(labels(*arcCard).contains("No files of it found in your home folder."));

  // With no count given, every waiting report is delivered. The total becomes 5.0 MB plus 700 KB,
  // so 5.7 MB, which is more than the 3.0 MB of `slack` and takes the card from second place to
  // first.
  world.tasks->runMain();
  EXPECT_EQ(page->appCard(arc.path), arcCard) << "the same card takes the measurement";
  EXPECT_EQ(page->cards().front(), arcCard) << "and moves to its place by size";
  EXPECT_EQ(arcCard->findChild<QLabel*>("total")->text(), "5.7 MB");
  EXPECT_EQ(arcCard->findChild<QLabel*>("files")->text(), "700 KB of files");
  EXPECT_EQ(arcCard->files()->findChildren<ElidedLabel*>("path").size(), 2);
  EXPECT_EQ(arcCard->files()->findChildren<ElidedLabel*>("path")[1]->text(),
            "~/Library/Caches/company.thebrowser.Browser");

  AppCard* slackCard = page->appCard(slack.path);
  slackCard->chevron()->click();
  EXPECT_TRUE(labels(*slackCard).contains("No files of it found in your home folder."));
}

// Cards are made by the hundred: none carries a style sheet of its own (each cost a parse and a
// polish per label), and what the style sheets drew is drawn still.
TEST_F(AppsPageTest, CardsAreDrawnWithoutAStyleSheetOfTheirOwn) {
  open();
  loaded();
  ASSERT_EQ(page->cards().size(), 4u);
  // The failure text names the card, the class and the object name of the part, since a bare
  // failure in this loop would not tell which of the many child widgets carries the sheet.
  for (QWidget* card : page->cards())
    for (QWidget* part : card->findChildren<QWidget*>())
      EXPECT_TRUE(part->styleSheet().isEmpty())
          << card->objectName().toStdString() << ": " << part->metaObject()->className() << " '"
          << part->objectName().toStdString() << "' has " << part->styleSheet().toStdString();
  AppCard* slackCard = page->appCard(slack.path);
  TagLabel* running = nullptr;
  for (TagLabel* tag : slackCard->findChildren<TagLabel*>())
    if (tag->text() == "Running") running = tag;
  ASSERT_NE(running, nullptr);
  // The whole page is grabbed once, and the pixels are then looked up by mapping points of a part
  // into the page's coordinates, since a part's own coordinates would pick the wrong place in the
  // picture.
  const QImage drawn = grabOnBackdrop(*page);
  // The point lies 2 pixels inside the tag's left edge at half its height, and the one compared
  // with it 5 pixels further left, so 3 pixels outside the tag.
  const QPoint tag = running->mapTo(page.get(), QPoint(2, running->height() / 2));
  const QColor capsule = drawn.pixelColor(tag), beside = drawn.pixelColor(tag - QPoint(5, 0));
  // Orange has far more red than blue, so the test compares that difference inside and outside the
  // tag. If the backdrop gives 40 and 40, its difference is 0 and the capsule passes from 16 on,
  // say with 70 and 54. Comparing with the neighbour leaves out any tint the backdrop has itself.
  EXPECT_GT(capsule.red() - capsule.blue(), beside.red() - beside.blue() + 15)
      << "the tag's capsule is tinted orange: " << capsule.name().toStdString() << " beside "
      << beside.name().toStdString();
  auto* name = slackCard->findChild<ElidedLabel*>("name");
  // Letters are thin and their edges are blended with the background, so no fixed pixel is sure to
  // be white. The brightest pixel along the middle row of the name is taken instead, and it has to
  // come near the full value of 255.
  int brightest = 0;
  for (int x = 0; x < name->width(); ++x)
    brightest =
        std::max(brightest, drawn.pixelColor(name->mapTo(page.get(), QPoint(x, name->height() / 2))).value());
  EXPECT_GT(brightest, 230) << "the name is drawn in white";
}

// The search hides cards and clearing it shows the same cards again, none made anew.
TEST_F(AppsPageTest, ClearingTheSearchShowsTheCardsItHid) {
  open();
  loaded();
  // The list of card pointers is copied, so the comparison at the end is of the very same widgets
  // in the same order. The build count is checked as well, since it would reveal a card that was
  // made and is not in that list.
  const auto before = page->cards();
  const int builds = page->appsStack()->builds();
  page->search()->setText("arc");
  QCoreApplication::processEvents();
  EXPECT_EQ(page->cards().size(), 1u);
  page->search()->setText("");
  QCoreApplication::processEvents();
  EXPECT_EQ(page->cards(), before);
  EXPECT_EQ(page->appsStack()->builds(), builds);
  for (QWidget* card : page->cards()) EXPECT_TRUE(card->isVisible());
}

// While the apps are measured the header says how far it has got, its sizes grow, and the progress
// goes when it ends: the tabs and the search field stay where they are meanwhile, and while a
// search is typed, at any width of the window.
TEST_F(AppsPageTest, TheHeaderKeepsItsLayoutWhileMeasuringAndTyping) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 30; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  world.uninstaller.listed = many;
  // Every third app gets a size, ten of the thirty, from 0 bytes for the first to 27 times 9.7 GB,
  // or 261.9 GB, for the last of them. The total in the header therefore grows to many digits and
  // another unit, which is what could push the search field aside.
  for (std::size_t i = 0; i < many.size(); i += 3)
    world.uninstaller.measurements[many[i].path] =
        measuredApp(many[i], static_cast<std::int64_t>(i) * 9'700'000'000);
  world.uninstaller.runningPaths = {};
  // The width moves in steps of 20 pixels so that any point at which the header changes its
  // arrangement is approached from both sides. The trace names the width in a failure.
  for (int width = 600; width <= 1300; width += 20) {
    SCOPED_TRACE("width " + std::to_string(width));
    world.model = std::make_unique<AppsModel>(AppsModel::Parts{world.tasks, world.uninstaller.actions(),
                                                               "/Users/me", [this] { return world.clock; }});
    open();
    page->resize(width, 700);
    // Events are processed first, since a changed text moves its neighbours when the layout runs
    // and not when the text is set. Both position and size are compared, so a field that stays in
    // place but shrinks fails too.
    const auto place = [&] {
      QCoreApplication::processEvents();
      return QRect(page->search()->mapTo(page.get(), QPoint(0, 0)), page->search()->size());
    };
    // This first position is taken while nothing is listed. The later ones are compared with it or
    // with `listed`, which was itself found equal to it, so a shift at any stage shows.
    const QRect looking = place();
    ASSERT_EQ(page->subtitle()->text(), "Looking…");
    world.tasks->runDetached();
    world.tasks->runMain(1);  // the list, nothing measured
    const QRect listed = place();
    ASSERT_TRUE(page->subtitle()->text().contains("measuring 0 of 30"));
    EXPECT_EQ(listed, looking) << "the list replaced \"Looking…\"";
    world.tasks->runMain(1);  // some measured
    EXPECT_EQ(place(), listed);
    // The names run from App 1000 to App 1029, so none contains this text and the list is empty
    // for a moment. The field has to stay put in that case as well.
    page->search()->setText("App 12");
    EXPECT_EQ(place(), listed) << "typing";
    page->search()->setText("");
    world.tasks->runMain();  // every measurement, and the end of the load
    EXPECT_FALSE(page->subtitle()->text().contains("measuring"));
    EXPECT_EQ(place(), listed) << "measured: " << page->subtitle()->text().toStdString();
    page.reset();
  }
}

// Hundreds of apps arriving are made into cards in turns of the event loop, each within the list's
// budget of 20 ms (here each card costs 8 ms of a clock the test moves: two a turn), until the
// view is whole; a search typed then shows its whole view at once.
TEST_F(AppsPageTest, TheListArrivingIsMadeIntoCardsInTurnsWithinTheBudget) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 1000; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  world.uninstaller.listed = many;
  world.uninstaller.measurements = {};
  world.uninstaller.runningPaths = {};
  open();
  // The page owns the stack and the test holds a plain reference, so the lambdas below may be used
  // for as long as the page stands.
  CardStack& stack = *page->appsStack();
  // This replaces the still clock that open() set. Time now follows the number of cards made: two
  // cards bring it 16 ms on, and a third would bring it to 24 ms, past the budget. The result
  // depends on no real timing, so it is the same on a slow machine.
  stack.clock = [&stack] { return std::chrono::milliseconds(8) * stack.builds(); };
  QCoreApplication::sendPostedEvents();  // the turn the page was shown in ends
  world.tasks->runDetached();
  world.tasks->runMain(1);  // the list arrives
  EXPECT_EQ(stack.builds(), 2) << "the first turn";
  QWidget* viewport = page->findChild<QScrollArea*>("list")->viewport();
  // Walks the cards in list order and succeeds once one reaches the lower edge of the viewport
  // with every card before it made and visible. A gap ends the walk with false, and so does a list
  // that stops short of the edge.
  const auto viewWhole = [&] {
    for (const auto& key : stack.order()) {
      QWidget* card = stack.card(key);
      if (card == nullptr || !card->isVisible()) return false;
      if (card->mapTo(viewport, QPoint(0, card->height())).y() >= viewport->height()) return true;
    }
    return false;
  };
  int turns = 1;
  // Each pass delivers the events posted so far, which stands for one turn of the loop. The limit
  // of 100 ends the test with a failure instead of letting it hang if the view is never filled.
  while (!viewWhole() && turns < 100) {
    const int before = stack.builds();
    QCoreApplication::sendPostedEvents();
    ++turns;
    EXPECT_LE(stack.builds() - before, 2) << "turn " << turns;
  }
  EXPECT_TRUE(viewWhole());
  // Guards the test itself: had the view been filled in a turn or two, the limit per turn would
  // have shown nothing about the work being spread out.
  EXPECT_GT(turns, 3);

  // No event is delivered between typing and the check, so the cards have to be there when
  // setText() returns. The matches are App 1500 to App 1599, and the first of them is the entry at
  // index 500.
  page->search()->setText("App 15");
  EXPECT_TRUE(viewWhole()) << "a search is shown whole at once";
  EXPECT_EQ(page->cards().front(), page->appCard(many[500].path));
}

TEST_F(AppsPageTest, AThousandAppsMakeOnlyTheCardsInViewAndAMeasurementRemakesNone) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 1000; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  world.uninstaller.listed = many;
  // One app is measured, the last in name order. It therefore has the longest way to go, from the
  // bottom of the list to the top, and its card cannot have been made while it was still out of
  // view.
  world.uninstaller.measurements = {{many.back().path, measuredApp(many.back(), 5'000'000)}};
  world.uninstaller.runningPaths = {};
  open();
  world.tasks->runDetached();
  world.tasks->runMain(1);  // the list, nothing measured
  QCoreApplication::processEvents();
  auto before = page->findChildren<AppCard*>();
  EXPECT_LT(before.size(), 100u) << "only the cards in and near view are made";
  EXPECT_EQ(page->cards().front(), page->appCard(many.front().path));
  // The pointers are kept so that cards can be told apart by identity. A card destroyed and made
  // again with the same content would pass a check of its texts but not, in the usual case, this
  // one.
  std::set<AppCard*> made(before.begin(), before.end());

  world.tasks->runMain();  // the last app's measurement takes it to the top
  QCoreApplication::processEvents();
  AppCard* moved = page->appCard(many.back().path);
  ASSERT_NE(moved, nullptr) << "made as it comes in view";
  EXPECT_EQ(page->cards().front(), moved);
  auto after = page->findChildren<AppCard*>();
  EXPECT_LT(after.size(), 100u);
  for (AppCard* card : after) {
    if (card == moved) continue;
    EXPECT_EQ(made.count(card), 1u) << "kept, not made again";
  }
  // The moved card has to lie at the very top of the list and the former first card below it,
  // which checks the geometry and not only the order that cards() reports.
  EXPECT_EQ(moved->geometry().top(), 0);
  EXPECT_GT(page->appCard(many.front().path)->geometry().top(), moved->geometry().bottom());

  auto* scroll = page->findChild<QScrollArea*>("list")->verticalScrollBar();
  scroll->setValue(scroll->maximum());
  QCoreApplication::processEvents();
  // Index 998 is the last in the list here, since the app at index 999 has moved to the top with
  // its measurement.
  AppCard* last = page->appCard(many[998].path);
  ASSERT_NE(last, nullptr) << "scrolled to the end, the last cards are made";
  EXPECT_TRUE(last->isVisible());
  EXPECT_FALSE(moved->isVisible()) << "and the first ones, far out of view, hidden";
  EXPECT_LT(page->findChildren<AppCard*>().size(), 200u);
}

// While measurements stream in, the list follows them on a cadence; a search typed meanwhile is
// shown whole at once (every matching card in view, in the order a full sort gives, and no other),
// and after the end of the load the view holds a full sort's order, each card with its new size.
TEST_F(AppsPageTest, ASearchWhileMeasuringShowsItsCardsAtOnceAndTheEndShowsTheFullSort) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 200; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  world.uninstaller.listed = many;
  // The last forty in name order, far out of view when listed, come back largest last.
  for (std::size_t i = 160; i < many.size(); ++i)
    world.uninstaller.measurements[many[i].path] = measuredApp(many[i], static_cast<std::int64_t>(i) * 1'000'000);
  world.uninstaller.runningPaths = {};
  open();
  world.tasks->runDetached();
  world.tasks->runMain(1);  // the list, nothing measured
  QCoreApplication::processEvents();
  // The list's content moves under the viewport as it scrolls, so whether a card is in view is
  // decided in the viewport's coordinates.
  QWidget* viewport = page->findChild<QScrollArea*>("list")->viewport();
  // The keys of `order` whose cards are shown in the viewport (the list scrolled to its top); a
  // key without a shown card ends them.
  const auto inView = [&](const std::vector<std::string>& order) {
    std::vector<std::string> keys;
    for (const auto& key : order) {
      QWidget* card = page->appsStack()->card(key);
      if (card == nullptr || !card->isVisible() || card->mapTo(viewport, QPoint(0, 0)).y() >= viewport->height())
        break;
      keys.push_back(key);
    }
    return keys;
  };
  const auto paths = [](const std::vector<InstalledApp>& apps) {
    std::vector<std::string> result;
    for (const auto& app : apps) result.push_back(app.path);
    return result;
  };

  world.tasks->runMain(1);  // one batch: all forty measurements, the load not ended
  // These two checks make sure that the test stands where it means to: the sizes are in the model,
  // but the load has not ended, so the list may still be waiting to follow them when the search is
  // typed.
  ASSERT_EQ(model().measured(), 40);
  ASSERT_TRUE(model().loading());
  page->search()->setText("App 119");
  // The expected order comes from the page's own rules applied to the model's apps. App 1190 to
  // App 1199 match, ten apps of 190 to 199 MB, so the one with the highest number comes first.
  const auto matching = paths(AppsPageRules::filtered(model().apps(), "App 119"));
  ASSERT_EQ(matching.size(), 10u);
  EXPECT_EQ(matching.front(), many.back().path) << "the largest first";
  EXPECT_EQ(page->appsStack()->order(), matching);
  EXPECT_EQ(inView(matching), matching) << "all ten fit in view and are there at once";
  // Looks at the cards that exist, whether or not the order lists them, since a card left visible
  // from the earlier view would not be found by walking the order alone.
  for (const auto& [key, card] : page->appsStack()->made()) {
    if (std::find(matching.begin(), matching.end(), key) == matching.end()) {
      EXPECT_FALSE(card->isVisible()) << key << " does not match and is hidden";
    }
  }

  page->search()->setText("");
  world.tasks->runMain();  // the end of the load
  ASSERT_FALSE(model().loading());
  // A fixed number of turns is enough here because the clock stands still, and a turn is not cut
  // short by the budget. The check of the last card below would fail if the view were not filled.
  for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();  // the cards made in turns
  const auto sorted = paths(AppsPageRules::filtered(model().apps(), ""));
  EXPECT_EQ(page->appsStack()->order(), sorted);
  const auto shown = inView(sorted);
  ASSERT_FALSE(shown.empty());
  QWidget* lastShown = page->appsStack()->card(shown.back());
  // The last card in view has to reach the lower edge of the viewport, with up to 8 pixels of
  // slack for the space that can follow it. An order that is right but has cards missing at the
  // bottom would fail here.
  EXPECT_GE(lastShown->mapTo(viewport, QPoint(0, lastShown->height())).y() + 8, viewport->height())
      << "the view is whole: " << shown.size() << " cards";
  EXPECT_EQ(shown.front(), many.back().path);
  for (const auto& key : shown) {
    auto* card = static_cast<AppCard*>(page->appsStack()->card(key));
    const auto app = std::find_if(model().apps().begin(), model().apps().end(),
                                  [&](const InstalledApp& listedApp) { return listedApp.path == key; });
    ASSERT_NE(app, model().apps().end());
    EXPECT_EQ(card->findChild<QLabel*>("total")->text().toStdString(), AppsPageRules::totalText(*app)) << key;
  }
}

TEST_F(AppsPageTest, ALongNameIsShortenedToTheCardAndWholeInItsTooltip) {
  // The cases differ in kind and not only in length. A run of one letter offers no place to break,
  // and the last name adds a line break, a tab and over a million characters, which would be
  // costly to lay out or to measure whole.
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {{"81 characters", std::string(81, 'W')},
               {"300 characters, no space", std::string(300, 'W')},
               {"1 MiB with line breaks", "Zeta\nEnv\t" + std::string(1 << 20, 'W')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledApp longName("/Applications/Long.app", c.name, "org.example.Long");
    // An ordinary app stands next to the long one, so the test also shows that the long name does
    // not widen the column and push the neighbour's button out of the window.
    world.uninstaller.listed = {longName, arc};
    world.model = std::make_unique<AppsModel>(AppsModel::Parts{world.tasks, world.uninstaller.actions(),
                                                               "/Users/me", [this] { return world.clock; }});
    open();
    loaded();
    QImage drawn = grabOnBackdrop(*page);
    EXPECT_FALSE(drawn.isNull());
    savePageGrab(drawn, std::string("apps-long-name-") + std::to_string(c.name.size()));
    for (const auto& app : {longName, arc}) {
      AppCard* card = page->appCard(app.path);
      ASSERT_NE(card, nullptr);
      // The button is mapped into the page's coordinates, since its own rectangle starts at zero
      // and would lie inside the page wherever the button stood.
      QRect button(card->uninstallButton()->mapTo(page.get(), QPoint(0, 0)), card->uninstallButton()->size());
      EXPECT_TRUE(page->rect().contains(button)) << app.path << ": the button stays in the window";
      EXPECT_LE(card->width(), page->width());
    }
    auto* name = page->appCard(longName.path)->findChild<ElidedLabel*>("name");
    EXPECT_FALSE(name->text().contains('\n'));
    // The label's text is bounded at 201 characters before any fitting to the width. The check
    // after it is about the part that is drawn, shownText(), which has to fit the label's width in
    // pixels.
    EXPECT_LE(name->text().size(), 201);
    EXPECT_LT(name->fontMetrics().horizontalAdvance(name->shownText()), name->width() + 1);
    // In the tooltip the line break and the tab of the last name have become spaces. The size of
    // the name tells that case from the two that consist of one repeated letter.
    EXPECT_TRUE(name->toolTip().startsWith(c.name.size() > 1000 ? "Zeta Env " : "WWWW"));
    // The tooltip wraps: no line of it is wider than the screen.
    QToolTip::showText(name->mapToGlobal(QPoint(4, 4)), name->toolTip(), name);
    // Qt shows a tooltip in a private top-level widget and offers no way to get at it, so it is
    // looked for by its class name among the application's windows.
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    ASSERT_NE(tip, nullptr);
    EXPECT_LE(tip->width(), name->screen()->geometry().width());
    QToolTip::hideText();
    page.reset();
  }
}

// Every tooltip the page shows is as wide as a line reads well at most (about 80 characters of its
// font), so never wider than the screen: a long name, the running app's button that names it, a
// long refusal. Each asked for as the pointer asks, through the application's tooltips.
TEST_F(AppsPageTest, EveryTooltipOfThePageWrapsAtALineThatReadsWell) {
  // Held for the whole test, since the tooltips are asked for and measured while it stands.
  TooltipStyle tooltips;
  // The phrase has 27 characters and is added until there are at least 90, so four times, which
  // gives 108. That is more than a line of about 80 and has spaces to wrap at.
  std::string words;
  while (words.size() < 90) words += "Calendar Planner for Teams ";
  InstalledApp wordy("/Users/me/Applications/Planner.app", words, "org.example.Planner");
  // The run of 20 letters is a word that cannot be broken at a space, placed in a sentence long
  // enough to wrap. `guarded` is changed before it is copied into the list below, so the page sees
  // this text.
  guarded.protection = "from a system package: remove it with sudo apt remove " + std::string(20, 'x') +
                       " and every other package that depends on it, then sign in again";
  world.uninstaller.listed = {wordy, guarded};
  world.uninstaller.measurements = {};
  world.uninstaller.runningPaths = {wordy.path};
  world.model = std::make_unique<AppsModel>(AppsModel::Parts{world.tasks, world.uninstaller.actions(), "/Users/me",
                                                             [this] { return world.clock; }});
  open();
  loaded();
  const QFontMetrics metrics(QToolTip::font());
  const int readable = 80 * metrics.horizontalAdvance(QLatin1Char('x')) + 24;  // the tip's border and padding
  // The readable width is 80 times the width of an \"x\" plus 24 pixels. On a screen narrower than
  // that, the screen's width is the limit instead.
  const int widest = std::min(readable, page->screen()->geometry().width());
  int asked = 0;
  for (QWidget* part : page->findChildren<QWidget*>()) {
    // Parts with no tooltip of their own and parts hidden within the page are passed over, since a
    // pointer could not ask them for one.
    if (part->toolTip().isEmpty() || !part->isVisibleTo(page.get())) continue;
    SCOPED_TRACE(part->objectName().toStdString() + ": " + part->toolTip().left(40).toStdString());
    const QPoint at = part->rect().center();
    // The event is the one Qt sends when the pointer rests on a widget. Sending it goes through
    // the application's event handling, which calling QToolTip::showText() would leave out.
    QHelpEvent help(QEvent::ToolTip, at, part->mapToGlobal(at));
    QApplication::sendEvent(part, &help);
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    ASSERT_NE(tip, nullptr);
    EXPECT_LE(tip->width(), widest);
    // Tooltips that fit on one line are checked for their width alone. A longer one must also be
    // more than two lines high, which tells wrapped text from text cut to the width.
    if (metrics.horizontalAdvance(part->toolTip()) > readable) {
      ++asked;
      EXPECT_GT(tip->height(), 2 * metrics.lineSpacing()) << "wrapped, not cut";
    }
    // Hidden before the next part is asked, so that the search for a visible tooltip does not find
    // the one that belongs to the part before.
    QToolTip::hideText();
  }
  // The exact count keeps the loop from passing with nothing tested, as it would if the long
  // tooltips were missing.
  EXPECT_EQ(asked, 3) << "the long name, its button and the refusal";
}

// A leftover only named like the app, ticked in the confirmation with the keyboard, goes to the
// Trash with the app, from where it can be put back; ticking it and clicking its line follow the
// plan the uninstaller makes for the ticks.
TEST_F(AppsPageTest, ALeftoverTickedInTheSheetGoesToTheTrashAndCanBePutBack) {
  const TemporaryFolder folder;
  // The path is resolved to its canonical form because it is compared as text later on. With a
  // symbolic link in the temporary folder's path, the same file could be spelled in two ways.
  const std::string home = std::filesystem::canonical(folder.mkdir("home")).string();
  SystemPaths::Scope places({.root = folder.mkdir("root"), .home = home});
  // `gio` is declared before the scope it is given to, so it is destroyed after that scope has
  // ended.
  GioTrash gio;  // the freedesktop Trash of that home
  Trash::Scope realTrash(gio);
  // An AppImage (an ELF program marked "AI" 2) and a folder only named like it.
  const std::string tool = folder.write("home/Applications/Tool-1.0-x86_64.AppImage",
                                        std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11) +
                                            std::string(30'000 - 11, 's'));
  // The file written above is 30,000 bytes, an 11-byte header and filler. The header's length is
  // passed outright because it holds a zero byte, at which a plain C string would end. Its
  // literals are split after \\x7f and \\x00 because E and A are hexadecimal digits and would be
  // read as part of the escape. The owner's permissions include the right to execute.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string config = folder.mkdir("home/.config/Tool");
  folder.write("home/.config/Tool/settings.json", std::string(3'000, 'c'));
  // Here the model gets the live actions instead of the fakes, so the listing, the plan and the
  // move work on real files below the temporary home.
  world.model = std::make_unique<AppsModel>(
      AppsModel::Parts{world.tasks, AppsActions::live(), home, [this] { return world.clock; }});
  open();
  loaded();
  ASSERT_EQ(model().apps().size(), 1u);
  const InstalledApp& listed = model().apps()[0];
  ASSERT_EQ(listed.leftovers.size(), 1u);
  ASSERT_EQ(listed.leftovers[0].path, config);
  ASSERT_TRUE(listed.leftovers[0].namedBecause());
  // `listed` is a reference to the model's entry, so the texts needed after the uninstall are made
  // now. The first size leaves out the leftover that is only named like the app, and the second
  // adds it.
  const std::string appSize = ByteFormat::string(listed.bytes);
  const std::string bothSize = ByteFormat::string(listed.bytes + listed.leftovers[0].bytes);
  ASSERT_NE(page->appCard(tool), nullptr);
  EXPECT_EQ(page->appCard(tool)->findChild<QLabel*>("total")->text().toStdString(), appSize)
      << "what is only named stays, so it is not counted";

  page->appCard(tool)->uninstallButton()->click();
  loaded();
  ConfirmSheet* sheet = page->uninstallSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->request().summary, "Tool goes to the Trash: " + appSize + ".");
  const auto& shown = sheet->request().lines;
  // The start of the line is built with the same column rule the page uses for sizes, so the check
  // does not depend on how wide that column is. The home folder is shortened to a tilde.
  const std::string named = AppsPageRules::sizeColumn(listed.leftovers[0].bytes) + "~/.config/Tool";
  const auto line = std::find_if(shown.begin(), shown.end(), [&](const std::string& text) {
    return text.starts_with(named) && text.ends_with(" · named like the app");
  });
  ASSERT_NE(line, shown.end()) << ::testing::PrintToString(shown);
  // The position of the line in the request is also the index by which the sheet hands out its
  // tick box, so the box is tied to the right file whatever the order of the lines.
  const std::size_t index = static_cast<std::size_t>(line - shown.begin());
  QCheckBox* box = sheet->tickBox(index);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked()) << "unticked unless the user ticks it";

  ASSERT_TRUE(showActive(*sheet));
  const auto stops = tabStops();
  EXPECT_NE(std::find(stops.begin(), stops.end(), box), stops.end()) << "Tab reaches the box";
  EXPECT_TRUE(focusShows(*sheet, *box, *sheet->confirmButton())) << "and shows it is there";
  // The focus is set with the reason that the Tab key gives, and the box is then worked by a key
  // press, so the tick goes the way of a user without a mouse.
  box->setFocus(Qt::TabFocusReason);
  QTest::keyClick(box, Qt::Key_Space);
  // The model has the tick at once, but the plan still covers the app alone. The confirm button
  // therefore stays disabled until loaded() has run the new planning; otherwise a quick Return
  // could confirm a plan that does not match the ticks.
  EXPECT_EQ(model().ticked(), std::set<std::string>{config});
  EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << "until the plan takes it";
  loaded();
  // The sheet has to be updated in place. A new sheet would leave `box` and `sheet` pointing at
  // deleted widgets and would lose the keyboard focus.
  EXPECT_EQ(page->uninstallSheet(), sheet) << "the same sheet follows, the keyboard where it was";
  EXPECT_TRUE(box->hasFocus());
  EXPECT_TRUE(box->isChecked());
  savePageGrab(sheet->grab().toImage(), "apps-uninstall-ticked");
  EXPECT_EQ(sheet->request().summary, "Tool and one of its files go to the Trash: " + bothSize + " in all.");
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());

  // A click on the line's text unticks and ticks it as the box does.
  QLabel* text = nullptr;
  for (QLabel* label : sheet->findChildren<QLabel*>())
    if (label->text().toStdString().starts_with(named)) text = label;
  ASSERT_NE(text, nullptr);
  // After each click the tasks are run, so the summary is read from the plan made for the new
  // tick. The first click takes the file out and the second puts it back, which leaves both paths
  // in the plan for the move below.
  QTest::mouseClick(text, Qt::LeftButton);
  loaded();
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(sheet->request().summary, "Tool goes to the Trash: " + appSize + ".");
  QTest::mouseClick(text, Qt::LeftButton);
  loaded();
  ASSERT_EQ(model().plan()->paths, (std::vector<std::string>{tool, config}));

  sheet->confirmButton()->click();
  loaded();
  EXPECT_FALSE(std::filesystem::exists(config));
  const std::string can = home + "/.local/share/Trash";
  // The Trash of the freedesktop standard keeps an item under files/ and a record of where it came
  // from under info/, with the same name and the ending .trashinfo. The folder was called Tool, so
  // its record is Tool.trashinfo.
  std::ifstream record(can + "/info/Tool.trashinfo");
  std::string recorded((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  // The line breaks on both sides make this a match of the whole line, so a longer path that
  // starts the same way does not pass.
  EXPECT_NE(recorded.find("\nPath=" + config + "\n"), std::string::npos) << recorded;
  EXPECT_TRUE(std::filesystem::exists(can + "/files/Tool-1.0-x86_64.AppImage"));
  // Put back as a file manager does: the item to the path its record names.
  std::filesystem::rename(can + "/files/Tool", config);
  EXPECT_EQ(std::filesystem::file_size(config + "/settings.json"), 3'000u);
  EXPECT_EQ(page->findChild<QLabel*>("outcomeText")->text().toStdString(),
            "Moved " + bothSize + " to the Trash (empty it to get the space back)");
}

TEST_F(AppsPageTest, ALinuxAppShowsItsOwnIconAndWhereItComesFrom) {
  const TemporaryFolder folder;
  folder.mkdir("icons");
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  // Read from disk later on, so the file has to exist before the page asks for its icon. A single
  // flat colour makes one pixel enough to recognise it, at whatever size the card draws it.
  ASSERT_TRUE(image.save(QString::fromStdString((folder.path() / "icons/tool.png").string()), "PNG"));
  InstalledApp tool("/Users/me/.local/opt/tool", "Tool");
  tool.source = AppSource::home;
  tool.icon = (folder.path() / "icons/tool.png").string();
  InstalledApp plain("/Users/me/Apps/Plain.AppImage", "Plain");
  plain.source = AppSource::appImage;
  plain.icon = "no-such-icon";
  world.uninstaller.listed = {tool, plain};
  open();
  // Reads the middle pixel of the icon a card shows. The card is looked up by path on each call,
  // so the same lambda serves before and after the icons arrive.
  auto centre = [&](const InstalledApp& app) {
    QImage shown = page->appCard(app.path)->findChild<QLabel*>("icon")->pixmap().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
  };
  world.tasks->runDetached();
  world.tasks->runMain();  // the list and the cards, which ask for their icons
  QCoreApplication::processEvents();
  ASSERT_NE(page->appCard(tool.path), nullptr);
  // At this point the cards exist and have asked for their icons, but the background part of that
  // work has not run. A red pixel here would mean that the file was read directly while the card
  // was being made.
  EXPECT_NE(centre(tool), QColor(Qt::red)) << "the icon is not read on the window's thread";
  loaded();  // the icons are read in the background, then shown
  EXPECT_EQ(centre(tool), QColor(Qt::red)) << "the icon its entry names";
  EXPECT_NE(centre(plain), QColor(Qt::red)) << "none found: the generic symbol";
  EXPECT_TRUE(labels(*page->appCard(tool.path)).contains("In your home"));
  EXPECT_TRUE(labels(*page->appCard(plain.path)).contains("AppImage"));
}

// What a card shows, the order of its parts aside: its visible texts (tags included), the
// tooltips and accessible names of its visible parts, its buttons' states and names, and whether
// its file list is open.
std::string shownBy(AppCard& card) {
  QStringList shown = labels(card);
  for (QWidget* part : card.findChildren<QWidget*>()) {
    if (!part->isVisibleTo(&card)) continue;
    if (!part->toolTip().isEmpty()) shown << "tooltip: " + part->toolTip();
    if (!part->accessibleName().isEmpty()) shown << "named: " + part->accessibleName();
  }
  shown.sort();
  const QAbstractButton* button = card.uninstallButton();
  shown << "button: " + button->text() + (button->isEnabled() ? " (enabled) " : " (disabled) ") +
               button->toolTip();
  shown << "chevron: " + card.chevron()->accessibleName() + ", " + AccessibleValue::of(*card.chevron());
  shown << (card.files() ? "files: " + labels(*card.files()).join(" | ") : "no files");
  return shown.join("; ").toStdString();
}

// A card is made once and updated in place as its app changes: whatever it showed before, it
// then shows exactly what a card made for the new state shows.
TEST_F(AppsPageTest, ACardUpdatedInPlaceShowsWhatAFreshCardShows) {
  InstalledApp measuredArc = measuredApp(arc, 5'000'000, {{"/Users/me/Library/Caches/arc", 700'000}});
  InstalledApp renamed = measuredArc;
  renamed.name = "Arc Browser";
  renamed.version = std::nullopt;
  // Spares each row the fields that stay the same. The two flags that the rows do vary are whether
  // the app is running and whether the card is open.
  const auto state = [](const InstalledApp& app, bool running = false, bool expanded = false) {
    return AppCard::State{app, running, false, std::nullopt, expanded, "/Users/me"};
  };
  // Each pair goes from one state to another in which something has to appear or to vanish, since
  // what vanishes is what an update in place easily leaves behind.
  const std::vector<std::pair<AppCard::State, AppCard::State>> changes = {
      {state(arc), state(guarded)},                       // gains an instruction
      {state(guarded), state(measuredArc)},               // loses it, and is measured
      {state(slack, true), state(measuredArc)},           // stops running: its tag goes
      {state(measuredArc), state(slack, true)},           // starts running
      {state(measuredArc), state(renamed, false, true)},  // renamed, without a version, expanded
      {state(renamed, false, true), state(arc)},          // collapsed again
  };
  for (const auto& [before, after] : changes) {
    // The updated card passes through both states and the fresh one gets just the second, so any
    // difference between them is a trace of the first.
    AppCard updated;
    updated.setState(before);
    updated.setState(after);
    AppCard fresh;
    fresh.setState(after);
    EXPECT_EQ(shownBy(updated), shownBy(fresh)) << before.app.name << " to " << after.app.name;
  }
}

// A search that brings other apps into view shows them in the hidden cards of the apps it hid,
// none made anew: every card in view then shows exactly what a card made for its app shows (the
// hidden ones were expanded and had icons of their own), and its actions act on its new app. So
// does clearing the search, whichever cards it shows its apps in.
TEST_F(AppsPageTest, ASearchShowsItsAppsInTheHiddenCardsAsFreshCardsWould) {
  const TemporaryFolder folder;
  folder.mkdir("icons");
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  const std::string red = (folder.path() / "icons/red.png").string();
  ASSERT_TRUE(image.save(QString::fromStdString(red), "PNG"));
  std::vector<InstalledApp> many;
  for (int i = 0; i < 200; ++i) {
    InstalledApp app = listedApp("App " + std::to_string(1000 + i), "org.example.app" + std::to_string(i));
    app.source = AppSource::home;
    // The search below finds App 1190 to App 1199, which are at indexes 190 to 199 and have no
    // icon to be found. A card taken over from one of the first apps would still show red if its
    // old icon were not replaced.
    app.icon = i < 100 ? red : "no-such-icon";  // those listed first, in view, red
    many.push_back(app);
  }
  world.uninstaller.listed = many;
  world.uninstaller.measurements = {};
  world.uninstaller.runningPaths = {};
  open();
  loaded();
  std::set<std::string> expanded;
  // The cards in view are opened, so each has something to leave behind when it is given to
  // another app. The keys are noted because an app has to be open again when it comes back.
  for (QWidget* card : page->cards()) {
    if (!card->isVisible()) continue;
    expanded.insert(page->appsStack()->keyOf(*card));
    static_cast<AppCard*>(card)->chevron()->click();
  }
  loaded();
  // The search will show ten apps, so there have to be more opened cards than that to draw on.
  ASSERT_GT(expanded.size(), 10u);
  const int builds = page->appsStack()->builds();

  // Compares each visible card with a new one built for the same app, then checks two things that
  // shownBy() leaves out: the object name, which must be the new app's key, and the icon.
  // `expanded` is captured by reference, so keys added later count.
  const auto expectFresh = [&](const std::string& when) {
    int shown = 0;
    for (const auto& key : page->appsStack()->order()) {
      auto* card = static_cast<AppCard*>(page->appsStack()->card(key));
      if (card == nullptr || !card->isVisible()) continue;
      ++shown;
      const auto app = std::find_if(many.begin(), many.end(), [&](const InstalledApp& a) { return a.path == key; });
      ASSERT_NE(app, many.end());
      AppCard fresh;
      fresh.setState({*app, false, false, std::nullopt, expanded.count(key) != 0, model().home()});
      EXPECT_EQ(shownBy(*card), shownBy(fresh)) << when << ": " << key;
      EXPECT_EQ(card->objectName().toStdString(), key) << when;
      const QImage icon = card->findChild<QLabel*>("icon")->pixmap().toImage();
      // The equality has to hold both ways: red where the app names the red file, and not red
      // where it does not.
      EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2) == QColor(Qt::red), app->icon == red)
          << when << ": " << key;
    }
    EXPECT_GT(shown, 0) << when;
  };

  page->search()->setText("App 119");
  loaded();
  EXPECT_EQ(page->appsStack()->builds(), builds) << "the hidden cards are used";
  ASSERT_EQ(page->appsStack()->order().size(), 10u);
  expectFresh("searched");

  const std::string first = page->appsStack()->order().front();
  auto* card = static_cast<AppCard*>(page->appsStack()->card(first));
  // A card given to another app must not act on its old one. The chevron is tried first, then the
  // menu, whose first action has to reveal the path of the app now shown.
  card->chevron()->click();
  loaded();
  EXPECT_NE(card->files(), nullptr) << "the chevron opens the app the card now shows";
  expanded.insert(first);
  QMenu* menu = card->menu(page.get());
  menu->actions().front()->trigger();
  ASSERT_FALSE(viewer.revealed.empty());
  EXPECT_EQ(viewer.revealed.back(), std::vector<std::string>{first});
  expectFresh("expanded");

  page->search()->setText("");
  loaded();
  expectFresh("cleared");
}

TEST_F(AppsPageTest, UninstallButtonsFollowProtectionRunningAndPlanning) {
  open();
  loaded();
  auto button = [&](const InstalledApp& app) { return page->appCard(app.path)->uninstallButton(); };
  EXPECT_FALSE(button(guarded)->isEnabled());
  EXPECT_EQ(button(guarded)->toolTip().toStdString(), *guarded.protection);
  QLabel* instruction = page->appCard(guarded.path)->findChild<QLabel*>("instruction");
  // Zero-width spaces, U+200B, are taken out before the comparison. They are invisible places at
  // which a line may break, so a label can hold them without reading differently, but the strings
  // would not be equal.
  EXPECT_EQ(instruction->text().remove(QChar(0x200B)).toStdString(), *guarded.protection);
  EXPECT_TRUE(instruction->wordWrap()) << "an instruction is read whole";
  // The instruction takes the place of the card's usual line of detail, which has to be hidden.
  EXPECT_FALSE(page->appCard(guarded.path)->findChild<ElidedLabel*>("detail")->isVisibleTo(page.get()));
  EXPECT_FALSE(button(slack)->isEnabled());
  EXPECT_EQ(button(slack)->toolTip(), "Slack is running; quit it first");
  EXPECT_TRUE(labels(*page->appCard(slack.path)).contains("Running"));
  EXPECT_TRUE(button(arc)->isEnabled());
  EXPECT_EQ(button(arc)->toolTip(), "Lists every file first");

  // The tasks are not run between the click and the checks, so the page is seen while the plan is
  // still being built. After run() the button has its usual text back.
  button(arc)->click();
  EXPECT_EQ(button(arc)->text(), "Looking…");
  EXPECT_FALSE(button(arc)->isEnabled());
  EXPECT_FALSE(button(brew)->isEnabled()) << "every button waits while a plan is built";
  world.tasks->run();
  EXPECT_EQ(button(arc)->text(), "Uninstall…");
}

TEST_F(AppsPageTest, TappingARowExpandsItButTheUninstallButtonDoesNot) {
  open();
  loaded();
  AppCard* card = page->appCard(brew.path);
  // The click lands on the summary row itself, away from the button. The app has no measurement,
  // and the row opens all the same.
  QTest::mouseClick(card->findChild<QWidget*>("summary"), Qt::LeftButton, {}, QPoint(200, 10));
  ASSERT_NE(card->files(), nullptr);
  EXPECT_TRUE(card->chevron()->expanded());
  card->uninstallButton()->click();
  EXPECT_NE(card->files(), nullptr) << "still expanded";
  card->chevron()->click();
  EXPECT_EQ(card->files(), nullptr);
}

TEST_F(AppsPageTest, TheSearchFiltersOnlyTheAppsTabAndSurvivesASwitch) {
  open();
  loaded();
  // The typed text has spaces around it and other letter case, and it is found in the app's
  // identifier and not in its name, so this one search covers trimming, case and the field looked
  // in.
  page->search()->setText("  THEBROWSER ");
  ASSERT_EQ(page->cards().size(), 1u);
  EXPECT_EQ(page->cards()[0], page->appCard(arc.path));
  page->search()->setText("nothing like it");
  EXPECT_EQ(page->findChild<QLabel*>("placeholder")->text(), "No app matches “nothing like it”.");
  page->search()->setText("arc");
  page->tabs()->choose(1);
  EXPECT_TRUE(page->search()->isHidden());
  loaded();
  // Both groups of leftovers are shown although neither matches the text left in the hidden search
  // field.
  EXPECT_EQ(page->cards().size(), 2u) << "the leftovers list is not searched";
  page->tabs()->choose(0);
  EXPECT_EQ(page->search()->text(), "arc");
  EXPECT_EQ(page->cards().size(), 1u);
}

// An empty list says what was looked for, in either language: the apps a search matches, or any
// app at all.
TEST_F(AppsPageTest, AnEmptyListSaysWhatWasLookedFor) {
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    LanguageScope scope(language);
    const bool chinese = language == Language::simplifiedChinese;
    world.uninstaller.listed = {arc};
    world.model = std::make_unique<AppsModel>(AppsModel::Parts{world.tasks, world.uninstaller.actions(),
                                                               "/Users/me", [this] { return world.clock; }});
    open();
    loaded();
    auto* placeholder = page->findChild<QLabel*>("placeholder");
    // The spaces around the text do not appear in the message, which quotes what was searched for.
    page->search()->setText("  Notes 9 ");
    EXPECT_TRUE(placeholder->isVisibleTo(page.get()));
    EXPECT_EQ(placeholder->text(),
              chinese ? QString::fromUtf8("没有与“Notes 9”匹配的应用。") : QString("No app matches “Notes 9”."));
    page->search()->setText("");
    EXPECT_FALSE(placeholder->isVisibleTo(page.get()));
    // With the search empty and no app listed, the same label has to give the other message. The
    // list is loaded again in the same model, so the page goes from one reason for being empty to
    // the other.
    world.uninstaller.listed = {};
    model().load(false);
    loaded();
    EXPECT_EQ(placeholder->text(),
              chinese ? QString::fromUtf8("未找到已安装的应用。") : QString("No installed apps found."));
    page.reset();
  }
}

// The list filled again keeps the user's place: "Scan again" lists the apps anew and measures
// them again (cards taking other heights while unmeasured, and moving as sizes arrive), and a
// search cleared brings back the cards it hid above the one looked at. That card stays where it
// stood in the view.
TEST_F(AppsPageTest, TheListKeepsTheUsersPlaceWhenItIsFilledAgain) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 300; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  world.uninstaller.listed = many;
  world.uninstaller.measurements = {};
  // Multiplying by 7919 and taking the rest by 300 visits each value once, because the two numbers
  // share no factor. The sizes are thus 1 to 300 MB with none repeated and in a mixed order: 1 MB
  // for the first app, 120 for the second, 239 for the third. The order by size is therefore
  // unlike the order by name, and cards move far when sizes arrive.
  for (int i = 0; i < 300; ++i)
    world.uninstaller.measurements[many[static_cast<std::size_t>(i)].path] = measuredApp(
        many[static_cast<std::size_t>(i)], static_cast<std::int64_t>((i * 7919) % 300 + 1) * 1'000'000,
        {{"/Users/me/Library/Caches/app-" + std::to_string(i), 1000}});
  world.uninstaller.runningPaths = {};
  open();
  loaded();
  auto* scroll = page->findChild<QScrollArea*>("list");
  QWidget* viewport = scroll->viewport();
  std::string looked;
  // Gives the height at which the card looked at stands in the viewport. A card that is missing or
  // hidden gives -100000, a value no real position has here, so it fails the comparison instead of
  // matching by chance.
  const auto where = [&] {
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();  // laid out, the range too
    QWidget* card = page->appsStack()->card(looked);
    return card != nullptr && card->isVisible() ? card->mapTo(viewport, QPoint(0, 0)).y() : -100000;
  };
  const auto lookAt = [&](int value) {
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    // setSliderPosition() triggers the slider's move action as a drag does, while setValue()
    // changes the value and triggers no action.
    scroll->verticalScrollBar()->setSliderPosition(value);  // as the user drags it
    QCoreApplication::processEvents();
    // The card is chosen by the stack's own idea of the user's place and not by the test, which
    // then follows that card by its key through the changes.
    const auto place = page->appsStack()->userPlace();
    EXPECT_TRUE(place.has_value());
    looked = place ? place->key : "";
    return where();
  };

  const int scanned = lookAt(3000);
  // The position is checked after each stage and not at the end alone, since a list that jumped
  // and came back would look right once all sizes are in.
  page->button("scanAgain")->click();
  EXPECT_EQ(where(), scanned) << "scanning";
  world.tasks->runDetached();
  world.tasks->runMain(1);  // the list, nothing measured
  EXPECT_EQ(where(), scanned) << "listed anew";
  world.tasks->runMain();  // every measurement, and the end
  EXPECT_FALSE(model().loading());
  EXPECT_EQ(where(), scanned) << "measured again";

  page->search()->setText("App 12");
  const int searched = lookAt(400);
  page->search()->setText("");
  EXPECT_EQ(where(), searched) << "the search cleared";
}

// A search cleared without scrolling among its results goes back to where the user was in the
// whole list before typing, not to where the search left the list.
TEST_F(AppsPageTest, ClearingASearchGoesBackToThePlaceBeforeIt) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 300; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  world.uninstaller.listed = many;
  world.uninstaller.measurements = {};
  world.uninstaller.runningPaths = {};
  open();
  loaded();
  QScrollBar* bar = page->findChild<QScrollArea*>("list")->verticalScrollBar();
  QWidget* viewport = page->findChild<QScrollArea*>("list")->viewport();
  const auto settle = [] {
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
  };
  settle();
  bar->setSliderPosition(3000);  // as the user drags it, to the middle
  settle();
  // A copy of the place, made up of the key of a card and its offset in the view. The card itself
  // may be hidden or given to another app during the search, so no pointer to it is kept.
  const auto before = page->appsStack()->userPlace();
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->key.find("App 12"), std::string::npos) << "the search below hides the card looked at";
  // This first text matches all 300 apps and hides none; the second leaves App 1200 to App 1299.
  // The place to return to has to be the one from before the first of the two changes.
  page->search()->setText("App 1");
  page->search()->setText("App 12");  // a hundred apps, the list scrolled within them
  settle();
  // The results have to be scrolled for the test to mean anything: if the search had put the list
  // at its top, a place taken from the search could be told apart less clearly.
  ASSERT_GT(bar->value(), 0);
  page->search()->setText("");
  settle();
  QWidget* card = page->appsStack()->card(before->key);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->mapTo(viewport, QPoint(0, 0)).y(), before->offset);
  EXPECT_EQ(page->appsStack()->userPlace(), before);

  // From the top, back to the top, wherever the search's results stood.
  bar->setSliderPosition(0);
  settle();
  page->search()->setText("App 12");
  settle();
  bar->setValue(1500);
  settle();
  page->search()->setText("");
  settle();
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(AppsPageTest, TheLeftoversAreLookedForOnceWhenTheirTabFirstShows) {
  open(AppsTab::leftovers);
  EXPECT_TRUE(model().scanningOrphans());
  EXPECT_EQ(page->findChild<QLabel*>("leftoversStatus")->text(), "Looking…");
  // While the search for leftovers is running there is nothing to select, and a second search must
  // not be started.
  for (const char* role : {"all", "none", "scanAgain", "moveToTrash"})
    EXPECT_FALSE(page->button(role)->isEnabled()) << role;
  // The tab is left and shown again once while the search is running and once after it has ended.
  // Neither may start another, so the fake has recorded one search.
  page->tabs()->choose(0);
  page->tabs()->choose(1);
  loaded();
  page->tabs()->choose(0);
  page->tabs()->choose(1);
  EXPECT_EQ(world.uninstaller.searchedAt.size(), 1u);
}

TEST_F(AppsPageTest, SelectingLeftoversHighlightsThemAndSetsTheTotal) {
  open(AppsTab::leftovers);
  loaded();
  OrphanCard* editor = page->orphanCard("com.gone.editor");
  EXPECT_EQ(editor->findChild<QLabel*>("places")->text(), "2 places · last changed 3mo ago");
  EXPECT_EQ(page->orphanCard("net.oldgame.app")->findChild<QLabel*>("places")->text(), "1 place");
  EXPECT_FALSE(page->button("moveToTrash")->isEnabled());
  EXPECT_FALSE(page->button("none")->isEnabled());

  // The click is on the row and not on the select button, so the two ways of touching a card are
  // kept apart: this one opens it and leaves the selection, and with it the amount to be moved, as
  // it was.
  QTest::mouseClick(editor->findChild<QWidget*>("summary"), Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_NE(editor->files(), nullptr);
  EXPECT_TRUE(model().selectedOrphans().empty()) << "a tap on the row expands without selecting";

  editor->selectButton()->click();
  EXPECT_TRUE(editor->highlighted());
  EXPECT_EQ(AccessibleValue::of(*editor->selectButton()), "Selected");
  EXPECT_EQ(AccessibleValue::of(*editor->chevron()), "Expanded");
  // The first group's places of 3.0 and 1.5 MB give 4.5 MB. Choosing all adds the 1.2 MB of the
  // other group and gives 5.7 MB.
  EXPECT_EQ(page->button("moveToTrash")->text(), "Move 4.5 MB to Trash");
  EXPECT_TRUE(page->button("moveToTrash")->isEnabled());
  page->button("all")->click();
  EXPECT_EQ(page->button("moveToTrash")->text(), "Move 5.7 MB to Trash");
  page->button("none")->click();
  EXPECT_FALSE(editor->highlighted());
  EXPECT_FALSE(page->button("moveToTrash")->isEnabled());
}

TEST_F(AppsPageTest, AnEmptySearchSaysSoUnlessTheMetadataSearchCouldNotBeAsked) {
  world.uninstaller.search.groups = {};
  open(AppsTab::leftovers);
  loaded();
  EXPECT_EQ(page->findChild<QLabel*>("leftoversStatus")->text(), "No data left behind by deleted apps.");
  EXPECT_FALSE(page->button("all")->isEnabled());
  // The result is still empty, but now one of the ways of searching has failed. The message about
  // the failure has to replace the claim that nothing was found, since an empty result no longer
  // proves it.
  world.uninstaller.search.spotlightFailure = "Spotlight could not be asked: mdfind: not found";
  page->button("scanAgain")->click();
  loaded();
  EXPECT_FALSE(page->findChild<QLabel*>("leftoversStatus")->isVisibleTo(page.get()))
      << "it could not check, so it does not claim nothing was left behind";
  EXPECT_EQ(page->findChild<QLabel*>("spotlightFailure")->text(),
            "Spotlight could not be asked: mdfind: not found");
}

TEST_F(AppsPageTest, AnUninstallIsConfirmedInASheetListingEveryPath) {
  open();
  loaded();
  // The result reports 5.0 MB while the plan below comes to 5.7 MB. The message at the end has to
  // name the 5.0 MB, so it is shown to come from what was moved and not from what was planned.
  world.uninstaller.uninstallResult.removed = {arc.path};
  world.uninstaller.uninstallResult.bytes = 5'000'000;
  world.uninstaller.planFor = [](const InstalledApp& app) {
    UninstallPlan plan;
    plan.app = app;
    plan.paths = {app.path, app.leftovers[0].path};
    plan.bytes = app.totalBytes();
    return plan;
  };
  page->appCard(arc.path)->uninstallButton()->click();
  world.tasks->run();
  ConfirmSheet* sheet = page->uninstallSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->request().title, "Uninstall Arc?");
  EXPECT_EQ(sheet->request().lines,
            (std::vector<std::string>{"5.0 MB    /Applications/Arc.app",
                                      "700 KB    ~/Library/Caches/company.thebrowser.Browser"}));
  const auto contrast = testing::weakestListContrast(*sheet);
  ASSERT_TRUE(contrast) << "the list is shown";
  EXPECT_GE(*contrast, 4.5) << "the list reads against what is drawn behind it";
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());
  sheet->confirmButton()->click();
  // Between the confirmation and the run of the tasks the plan is already gone and the work has
  // begun, so the page has nothing left to confirm a second time.
  EXPECT_FALSE(model().plan());
  EXPECT_TRUE(model().working());
  EXPECT_EQ(page->findChild<QLabel*>("footerProgress")->text(), "Moving to the Trash…");
  world.tasks->run();
  // The sheet is removed with a deferred delete, which Qt keeps as a posted event. Sending events
  // of that type carries it out here, after which the page reports no sheet.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page->uninstallSheet(), nullptr);
  ASSERT_EQ(world.uninstaller.uninstalled.size(), 1u);
  EXPECT_EQ(page->appCard(arc.path), nullptr) << "the uninstalled app's card goes";
  EXPECT_TRUE(page->outcomeBanner()->isVisibleTo(page.get()));
  EXPECT_EQ(page->findChild<QLabel*>("outcomeText")->text(),
            "Moved 5.0 MB to the Trash (empty it to get the space back)");
  page->findChild<QToolButton*>("dismissOutcome")->click();
  EXPECT_FALSE(model().outcome());
  EXPECT_FALSE(page->outcomeBanner()->isVisibleTo(page.get()));
}

TEST_F(AppsPageTest, APlanTheUninstallerRefusesOffersNoMove) {
  open();
  loaded();
  // The plan still has a path but also a reason against it. The sheet opens, gives that reason as
  // its summary, and keeps its confirm button disabled.
  world.uninstaller.planFor = [](const InstalledApp& app) {
    UninstallPlan plan;
    plan.app = app;
    plan.paths = {app.path};
    plan.blocked = app.name + " is running; quit it first";
    return plan;
  };
  page->appCard(arc.path)->uninstallButton()->click();
  world.tasks->run();
  ConfirmSheet* sheet = page->uninstallSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->request().summary, "Arc is running; quit it first");
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  // The key goes to the sheet and not to the button, since Return is a second way to confirm and a
  // disabled button does not by itself prove that this way is closed.
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_TRUE(world.uninstaller.uninstalled.empty()) << "Return does not confirm a refused plan";
  sheet->cancelButton()->click();
  EXPECT_FALSE(model().plan());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page->uninstallSheet(), nullptr);
}

TEST_F(AppsPageTest, LeftoversAreConfirmedBeforeTheyMove) {
  open(AppsTab::leftovers);
  loaded();
  model().setSelectedOrphans({"net.oldgame.app"});
  page->button("moveToTrash")->click();
  ConfirmSheet* sheet = page->orphansSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->request().title, "Remove data of 1 deleted app?");
  EXPECT_EQ(sheet->request().lines,
            std::vector<std::string>{"1.2 MB    ~/Library/Containers/net.oldgame.app"});
  // Cancelling closes the sheet and leaves the selection alone, so the same button can open a
  // second sheet at once, without anything being ticked again.
  sheet->cancelButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page->orphansSheet(), nullptr);
  EXPECT_EQ(model().selectedOrphans(), std::set<std::string>{"net.oldgame.app"}) << "cancel keeps the ticks";

  page->button("moveToTrash")->click();
  page->orphansSheet()->confirmButton()->click();
  EXPECT_TRUE(model().working());
  world.tasks->run();
  ASSERT_EQ(world.uninstaller.removed.size(), 1u);
  // The first index is the call to the uninstaller and the second the group within it. One call
  // was made, and it holds the group that was selected.
  EXPECT_EQ(world.uninstaller.removed[0][0].bundleID, "net.oldgame.app");
}

TEST_F(AppsPageTest, TheContextMenuCopiesTheBundleID) {
  open();
  loaded();
  // The menu is made with a null argument here, so the test takes it over and deletes it through
  // the unique_ptr.
  std::unique_ptr<QMenu> menu(page->appCard(arc.path)->menu(nullptr));
  QStringList titles;
  for (QAction* action : menu->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"Show in File Manager", "Copy ID"}));
  menu->actions()[1]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "company.thebrowser.Browser");
  // An app listed with no identifier has nothing to copy, so its menu has one action and not two.
  world.uninstaller.listed = {listedApp("NoID")};
  model().load(false);
  loaded();
  std::unique_ptr<QMenu> plain(page->appCard("/Applications/NoID.app")->menu(nullptr));
  EXPECT_EQ(plain->actions().size(), 1);
}

class AppsInTheWindow : public AppFixture {};

// In a window of the usual 1,100 points, the tabs and the search field stand beside the titles
// while the page looks for the apps and stay there when a thousand of them replace "Looking…".
TEST_F(AppsInTheWindow, TheTabsAndTheSearchStayBesideTheTitlesWhenTheListArrives) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 1000; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  uninstaller.listed = many;
  // The window is opened on the apps page before any task has run, so the first position is taken
  // while the page is still looking. The size is set after show(), and the loop is run to let it
  // take effect.
  MainWindow::show(*models, MainPage::apps(AppsTab::installed), {"Ostrel", "--offscreen"});
  MainWindow::window()->resize(1100, 740);
  loop.run();
  auto* page = qobject_cast<AppsPage*>(MainWindow::window()->view().pageWidget());
  ASSERT_NE(page, nullptr);
  const auto place = [&] {
    QCoreApplication::processEvents();
    return QRect(page->search()->mapTo(page, QPoint(0, 0)), page->search()->size());
  };
  const QRect looking = place();
  ASSERT_EQ(page->subtitle()->text(), "Looking…");
  // The search field has to begin higher than the lower edge of the subtitle. If the header had
  // put it on a row of its own beneath the titles, its top would lie at or below that edge.
  EXPECT_LT(looking.top(), page->subtitle()->mapTo(page, QPoint(0, page->subtitle()->height())).y())
      << "beside the titles, not under them";
  tasks->runDetached();
  tasks->runMain(1);  // the list
  ASSERT_TRUE(page->subtitle()->text().startsWith("1000 apps"));
  EXPECT_EQ(place(), looking);
  // The tabs are centred on the search field: with a field 32 pixels high and tabs of 24, they
  // would begin 4 pixels lower than the field does.
  EXPECT_EQ(QRect(page->tabs()->mapTo(page, QPoint(0, 0)), page->tabs()->size()).top(),
            QRect(page->search()->mapTo(page, QPoint(0, 0)), page->search()->size()).top() +
                (page->search()->height() - page->tabs()->height()) / 2)
      << "the tabs beside the search";
}

// The page built again in another language keeps the search typed and the card looked at where
// it stood.
TEST_F(AppsInTheWindow, ALanguageSwitchKeepsTheSearchAndThePlace) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 300; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  uninstaller.listed = many;
  MainWindow::show(*models, MainPage::apps(AppsTab::installed), {"Ostrel", "--offscreen"});
  MainWindow::window()->resize(1100, 740);
  loop.run();
  tasks->run();
  QCoreApplication::processEvents();
  auto* page = qobject_cast<AppsPage*>(MainWindow::window()->view().pageWidget());
  ASSERT_NE(page, nullptr);
  // All 300 names contain this text, so the list keeps its full length and can be scrolled far,
  // while there is still a search to be carried over.
  page->search()->setText("App 1");
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
  auto* scroll = page->findChild<QScrollArea*>("list");
  scroll->verticalScrollBar()->setValue(2500);
  QCoreApplication::processEvents();
  const auto place = page->appsStack()->userPlace();
  ASSERT_TRUE(place.has_value());

  // The language is put back by a destructor because a failed ASSERT returns from the test at
  // once, and a plain call at the end would then be left out.
  struct Restore {
    ~Restore() { L10n::apply(std::nullopt); }
  } restore;
  // The language is applied and also stored in the settings, so both agree by the time the page is
  // built again.
  L10n::apply(std::string("zh-Hans"));
  defaults.set(Settings::language, std::string("zh-Hans"));
  // Work from the loop, the tasks and Qt's events can each set off more of the others, so the
  // three are run in turn a few times until the new page has its list and layout.
  for (int round = 0; round < 3; ++round) {
    loop.run();
    tasks->run();
    QCoreApplication::processEvents();
  }
  auto* rebuilt = qobject_cast<AppsPage*>(MainWindow::window()->view().pageWidget());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, page) << "built again in the new language";
  EXPECT_EQ(rebuilt->search()->text(), "App 1");
  // The card is looked up again in the new page by its key, since the cards of the old page do not
  // carry over.
  QWidget* card = rebuilt->appsStack()->card(place->key);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->mapTo(rebuilt->findChild<QScrollArea*>("list")->viewport(), QPoint(0, 0)).y(), place->offset);
}

// Going to another page and coming back shows the list where the user left it.
TEST_F(AppsInTheWindow, ComingBackShowsTheListWhereTheUserLeftIt) {
  // Motion is reduced until the test ends, so the positions are compared without waiting for a
  // page change to be animated.
  DisplaySettings::Scope still({.reduceMotion = true});
  std::vector<InstalledApp> many;
  for (int i = 0; i < 300; ++i) many.push_back(listedApp("App " + std::to_string(1000 + i)));
  uninstaller.listed = many;
  MainWindow::show(*models, MainPage::apps(AppsTab::installed), {"Ostrel", "--offscreen"});
  MainWindow::window()->resize(1100, 740);
  const auto settle = [&] {
    for (int round = 0; round < 3; ++round) {
      loop.run();
      tasks->run();
      QCoreApplication::processEvents();
    }
  };
  settle();
  auto* page = qobject_cast<AppsPage*>(MainWindow::window()->view().pageWidget());
  ASSERT_NE(page, nullptr);
  page->findChild<QScrollArea*>("list")->verticalScrollBar()->setSliderPosition(2500);
  settle();
  const auto place = page->appsStack()->userPlace();
  ASSERT_TRUE(place.has_value());

  // The page is changed through the window's state and each change is given time to settle. On the
  // way back the list has to be where it was, although the page shown may be another object, which
  // is why it is fetched anew.
  MainWindow::state().setPage(MainPage::settings());
  settle();
  MainWindow::state().setPage(MainPage::apps(AppsTab::installed));
  settle();
  auto* back = qobject_cast<AppsPage*>(MainWindow::window()->view().pageWidget());
  ASSERT_NE(back, nullptr);
  QWidget* card = back->appsStack()->card(place->key);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->mapTo(back->findChild<QScrollArea*>("list")->viewport(), QPoint(0, 0)).y(), place->offset);
}

TEST_F(AppsInTheWindow, SwitchingTabsKeepsThePageAndItsSearch) {
  uninstaller.listed = {listedApp("Arc", "company.thebrowser.Browser")};
  MainWindow::show(*models, MainPage::apps(AppsTab::installed), {"Ostrel", "--offscreen"});
  loop.run();
  tasks->run();
  auto* page = qobject_cast<AppsPage*>(MainWindow::window()->view().pageWidget());
  ASSERT_NE(page, nullptr);
  page->search()->setText("arc");
  // In the window the choice travels from the picker to the window's state and back to the page.
  // The checks follow that path: the state has changed, the page is still the same object, and it
  // shows the new tab. The other direction is then tried by setting the state directly.
  page->tabs()->choose(1);
  EXPECT_EQ(MainWindow::state().page(), MainPage::apps(AppsTab::leftovers));
  EXPECT_EQ(MainWindow::window()->view().pageWidget(), page) << "the same page shows the other tab";
  EXPECT_EQ(page->tab(), AppsTab::leftovers);
  MainWindow::state().setPage(MainPage::apps(AppsTab::installed));
  EXPECT_EQ(page->tab(), AppsTab::installed);
  EXPECT_EQ(page->search()->text(), "arc");
}

}  // namespace
}  // namespace ostrel::testing

#include "AppFixture.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/Apps/AppsPage.h"
#include "OstrelApp/Widgets/Apps/CardStack.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/SidebarList.h"
#include "OstrelL10n/L10n.h"
#include "QtEnvironment.h"
#include "Support/AppsFakes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

// A window on a screen (the tests' screens are offscreen, the window is not drawn for a picture).
class WindowOpening : public AppFixture {
 protected:
  // What the window holds after a turn of the loop.
  struct Parts {
    bool sidebar = false;  // the sidebar made
    bool rows = false;     // its rows listed (and the sidebar fitted to their titles)
    bool page = false;     // the page made
    bool shown = false;    // the window shown
    bool operator==(const Parts&) const = default;
  };
  static Parts parts(MainWindow& window) {
    // Looked for without the view's accessors, which would make what is missing at once.
    auto* sidebar = window.findChild<MainSidebar*>();
    return {sidebar != nullptr, sidebar != nullptr && !sidebar->rows().items().empty(),
            window.findChild<AppsPage*>() != nullptr, window.isVisible()};
  }
};

// The caller's turn makes only the window's frame; the sidebar, its rows, the page and the showing
// each take a turn of their own, in that order, and the window is never shown without its page.
TEST_F(WindowOpening, MakesItsPartsInTurnsOfTheirOwnAndShowsWithItsPage) {
  MainWindow::show(*models, MainPage::apps(AppsTab::installed), {"Ostrel"});
  MainWindow& window = *MainWindow::window();
  EXPECT_TRUE(models->monitor().windowOpen) << "the monitor knows at once";
  EXPECT_TRUE(window.view().building());
  std::vector<Parts> turns{parts(window)};
  for (int turn = 0; turn < 10 && !window.isVisible(); ++turn) {
    QCoreApplication::processEvents();
    turns.push_back(parts(window));
  }
  const std::vector<Parts> expected{{false, false, false, false},
                                    {true, false, false, false},
                                    {true, true, false, false},
                                    {true, true, true, false},
                                    {true, true, true, true}};
  EXPECT_EQ(turns, expected);
  EXPECT_FALSE(window.view().building());
}

// Asking for the page (or the sidebar) before its turn makes it at once, and the window shows.
TEST_F(WindowOpening, ThePageAskedForBeforeItsTurnIsMadeAtOnce) {
  MainWindow::show(*models, MainPage::apps(AppsTab::installed), {"Ostrel"});
  MainWindow& window = *MainWindow::window();
  ASSERT_FALSE(window.isVisible());
  auto* page = qobject_cast<AppsPage*>(window.view().pageWidget());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(page->isVisible());
  EXPECT_FALSE(window.view().building());
  EXPECT_FALSE(window.view().sidebar().rows().items().empty());
  for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(window.view().pageWidget(), page) << "the turns that were to come make nothing again";
}

// The apps page made in its turn shows what the page made at once shows: the same title, subtitle
// and apps in the same order, once they are listed.
TEST_F(WindowOpening, ThePageMadeInItsTurnShowsWhatOneMadeAtOnceShows) {
  std::vector<InstalledApp> many;
  for (int i = 0; i < 40; ++i) many.push_back(listedApp("App " + std::to_string(100 + (i * 37) % 40)));
  uninstaller.listed = many;
  struct Shown {
    QString title, subtitle;
    std::vector<std::string> rows;  // the apps in the list's order
  };
  const auto open = [&](bool atOnce) {
    MainWindow::show(*models, MainPage::apps(AppsTab::installed), {"Ostrel"});
    MainWindow& window = *MainWindow::window();
    window.resize(1100, 740);
    AppsPage* page = nullptr;
    if (atOnce) {
      page = qobject_cast<AppsPage*>(window.view().pageWidget());
    } else {
      EXPECT_TRUE(runUntil([&] { return window.isVisible(); }));
      page = window.findChild<AppsPage*>();
    }
    Shown shown;
    if (page == nullptr) {
      ADD_FAILURE() << "no apps page";
      return shown;
    }
    for (int round = 0; round < 3; ++round) {
      loop.run();
      tasks->run();
      QCoreApplication::processEvents();
    }
    shown.title = page->findChild<QLabel*>("title")->text();
    shown.subtitle = page->subtitle()->text();
    shown.rows = page->appsStack()->order();
    MainWindow::reset();
    return shown;
  };
  const Shown inTurns = open(false);
  const Shown atOnce = open(true);
  EXPECT_EQ(inTurns.title, "Uninstall apps");
  EXPECT_TRUE(inTurns.subtitle.startsWith("40 apps")) << inTurns.subtitle.toStdString();
  EXPECT_EQ(inTurns.rows.size(), 40u);
  EXPECT_EQ(inTurns.title, atOnce.title);
  EXPECT_EQ(inTurns.subtitle, atOnce.subtitle);
  EXPECT_EQ(inTurns.rows, atOnce.rows);
}

// A change of language while the window is still making its parts (a view of the new language
// replaces the view) still shows the window, with its page in the new language.
TEST_F(WindowOpening, ALanguageChangedWhileOpeningStillShowsTheWindow) {
  struct Restore {
    ~Restore() { L10n::apply(std::nullopt); }
  } restore;
  MainWindow::show(*models, MainPage::sensors(), {"Ostrel"});
  MainWindow& window = *MainWindow::window();
  defaults.set(Settings::language, std::string("zh-Hans"));
  ASSERT_TRUE(runUntil([&] { return window.isVisible(); }, 5000)) << "never shown";
  auto* page = qobject_cast<WindowPage*>(window.view().pageWidget());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "传感器");
}

}  // namespace
}  // namespace ostrel::testing

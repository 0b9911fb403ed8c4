/*
 * Exercises the agent diagnostics widgets against a real AgentScanner and AgentAccess, with a
 * temporary home and a loop that the tests drive by hand. Clicks and key presses start work,
 * loop.run() carries it out, and the widgets then rebuild themselves from the model. Repairs
 * really truncate files in the temporary home, and the fixture builds its report from those files,
 * so the scan after a repair sees its effect. Since replaced widgets are deleted later, tests
 * flush deferred deletions before they search the widget tree again. Several tests also save grabs
 * of what was drawn.
 */
#include "OstrelApp/Models/Agents/AgentAccess.h"
#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Widgets/Agents/AgentAccessRow.h"
#include "OstrelApp/Widgets/Agents/AgentActivity.h"
#include "OstrelApp/Widgets/Agents/AgentOutcomeRow.h"
#include "OstrelApp/Widgets/Agents/AreaPage.h"
#include "OstrelApp/Widgets/Agents/BatchResult.h"
#include "OstrelApp/Widgets/Agents/DiagnosticsHome.h"
#include "OstrelApp/Widgets/Agents/ProblemCard.h"
#include "OstrelApp/Widgets/Components/ConfirmAction.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/HeroStatus.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelL10n/L10n.h"

#include "KeyboardWalk.h"
#include "PageGrabs.h"
#include "Support/LanguageScope.h"
#include "Support/MonitorFakes.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QLayout>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

using testing::FakeLoop;

// The title depends only on the kind, so a fix is called "Clear log" wherever it appears; the area
// page test relies on that for its confirm button.
Action action(const std::string& id, ActionKind kind, bool bulk, std::vector<Step> steps) {
  return Action{
      id,    kind, kind == ActionKind::fix ? "Clear log" : "Remove job", "Empties it.", std::move(steps),
      false, bulk};
}

// Whether the text is on screen: a label, a button or the hero, once the rebuilt widgets are
// shown and the replaced ones are gone.
bool shows(QWidget* root, const QString& text) {
  QCoreApplication::processEvents();
  // Outside a running event loop, processEvents() leaves deleteLater() objects alive, so deferred
  // deletions are asked for by type. Without this, text from a replaced widget could still be
  // found.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The hero is asked for its title and subtitle directly, and unlike labels and buttons it is
  // matched without a visibility check.
  for (auto* hero : root->findChildren<HeroStatus*>()) {
    if (hero->title().contains(text) || hero->subtitle().contains(text)) return true;
  }
  for (auto* label : root->findChildren<QLabel*>()) {
    // isVisibleTo(root) asks whether the label would show if root were shown, so a label inside a
    // collapsed section doesn't count. Matching is by substring, so a short text may match a
    // longer label.
    if (label->isVisibleTo(root) && label->text().contains(text)) return true;
  }
  for (auto* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(root) && button->text().contains(text)) return true;
  }
  return false;
}

// Confirmation sheets are windows of their own, so they are looked up among the top level widgets.
// The visibility check skips a closed sheet that is still waiting to be deleted; with no sheet
// open the result is null.
ConfirmSheet* openSheet() {
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (auto* sheet = qobject_cast<ConfirmSheet*>(widget); sheet && sheet->isVisible()) return sheet;
  }
  return nullptr;
}

// Saves a grab for a person to look at when OSTREL_GRAB_DIR names a folder.
void keep(QWidget& widget, const std::string& name) {
  // The grab is drawn and checked on every run, whether or not it is saved, so calling this also
  // tests that the widget can draw itself.
  const QImage image = widget.grab().toImage();
  EXPECT_FALSE(image.isNull());
  testing::savePageGrab(image, name);
}

// The scanner over a home with broken agent setups: two noisy logs to clear, a job whose program
// is gone, and an info finding tied to nothing.
class AgentViewsTest : public ::testing::Test {
 protected:
  // Order matters here: members are built from top to bottom, and the log initialisers write under
  // SystemPaths::home(), so the temporary home must come before them, and the loop before the
  // scanner that refers to it.
  testing::TempHome home;
  FakeLoop loop;
  std::string logA = write("Library/Logs/a.log", "noise\n");
  std::string logB = write("Library/Logs/b.log", "noise\n");
  // The scanner calls report() again for a new scan, so its findings follow the files as they are
  // at that time.
  AgentScanner scanner{loop, [this] { return report(); }};

  // Creates missing parent folders and returns the full path. The stream is a temporary that
  // closes at the end of its statement, so the text is on disk before the path is returned.
  static std::string write(const std::string& relative, const std::string& text) {
    const auto path = SystemPaths::home() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }

  DoctorReport report() const {
    DoctorReport r;
    r.language = AgentScanner::languageCode();
    const auto noisy = [](const std::string& id, const std::string& log) {
      AgentItem item{id, Area::launchd, "system", id, "running · 3 runs"};
      // The log's size decides whether the item is a problem: "noise\n" is 6 bytes and gives a
      // warning, and after a truncate the size is 0 and the item is healthy. This is what lets a
      // repair be verified.
      item.severity = std::filesystem::file_size(log) > 0 ? std::optional(Severity::warning) : std::nullopt;
      item.actions = {action(id + "|fix|0", ActionKind::fix, true, {Step::Truncate{log}})};
      return item;
    };
    r.items = {noisy("com.example.a", logA), noisy("com.example.b", logB)};
    // This job is added with its warning whatever the files hold, so no repair in these tests
    // makes it go away. Its action is an uninstall, which the one click fixes leave out even
    // though it is marked bulk.
    AgentItem gone{"com.example.gone", Area::launchd, "system", "com.example.gone", "not loaded"};
    gone.severity = Severity::warning;
    gone.actions = {
        action("gone|uninstall|0", ActionKind::uninstall, true, {Step::Bootout{"com.example.gone"}})};
    r.items.push_back(gone);
    AgentItem fine{"com.example.fine", Area::launchd, "system", "com.example.fine", "running"};
    r.items.push_back(fine);
    // An item with a severity gets one finding, linked by the item's id. At first that makes
    // three, for the two logs and the missing job; the info finding below has no item and isn't
    // counted as a problem.
    for (const auto& item : r.items) {
      if (item.severity) {
        Finding f = Finding::make(*item.severity, Area::launchd, "system", item.name,
                                  "log is 150.0 MB and never rotated", "clear the log");
        f.item = item.id;
        r.findings.push_back(f);
      }
    }
    r.findings.push_back(
        Finding::make(Severity::info, Area::launchd, "system", "note", "a note for the whole area"));
    return r;
  }

  // scan(0) starts the scan and loop.run() performs it; a widget shown before this call is still
  // in its checking state.
  void scan() {
    scanner.scan(0);
    loop.run();
  }
};

TEST_F(AgentViewsTest, TheHomePageRunsTheOneClickFixesAfterTheirConfirmationAndVerifies) {
  // The page is made before the first scan on purpose, to see it go from the checking text to the
  // results. The callback that receives an Area isn't needed here.
  DiagnosticsHome page(scanner, [](Area) {});
  page.resize(1000, 900);
  page.show();
  EXPECT_TRUE(shows(&page, "Checking your AI agents…"));
  scan();
  EXPECT_TRUE(shows(&page, "3 problems found"));
  // Of the three problems, the two logs have a fix; the missing job only has an uninstall, so it
  // counts as a decision.
  EXPECT_TRUE(shows(&page, "2 can be fixed with one click; the others need a decision from you."));
  keep(page, "home-problems");
  auto* fix = page.findChild<QAbstractButton*>("fixAll");
  ASSERT_NE(fix, nullptr);
  fix->click();
  ConfirmSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  keep(*sheet, "home-confirm");
  sheet->confirmButton()->click();
  // Confirming creates the batch at once, but its steps run only in loop.run(), after which it is
  // marked as finished.
  ASSERT_TRUE(scanner.batch());
  loop.run();
  ASSERT_TRUE(scanner.batch()->finished);
  EXPECT_EQ(scanner.batch()->failed, 0);
  // The count comes from checking again after the repairs: 3 problems less 2 cleared logs leaves
  // 1.
  EXPECT_EQ(scanner.batch()->after, 1) << "the job whose program is gone still needs a decision";
  EXPECT_EQ(std::filesystem::file_size(logA), 0u);

  BatchResult result(scanner);
  result.show();
  EXPECT_TRUE(shows(&result, "2 actions completed, 0 failed"));
  EXPECT_TRUE(shows(&result, "1 still needs a decision from you."));
  keep(result, "batch-result");
  // Done clears the batch from the scanner, so everything read from scanner.batch() has to be
  // checked before this click.
  result.doneButton()->click();
  EXPECT_FALSE(scanner.batch());
  EXPECT_TRUE(shows(&page, "1 problem found"));
  auto* activity = page.findChild<AgentActivity*>();
  ASSERT_NE(activity, nullptr);
  // One row for each cleared log, folded away until the user opens the list.
  EXPECT_EQ(activity->rows(), 2);
  EXPECT_FALSE(activity->expanded());
}

// Removing a hook is confirmed in a sheet whose list (the step that will run) reads against what
// the sheet really draws behind it, in either language.
TEST(RemoveHookSheet, ItsListReadsInEitherLanguage) {
  for (Language language : allLanguages) {
    testing::LanguageScope scope(language);
    QWidget host;
    host.resize(700, 500);
    host.show();
    const AgentItem item{"hooks|~/.claude/settings.json#0", Area::hooks, "claude", "PostToolUse [Write|Edit]",
                         "prettier --write"};
    const Action remove{item.id + "|uninstall|0",
                        ActionKind::uninstall,
                        tr("Remove hook"),
                        "Deletes this hook.",
                        {Step::RemoveHook{"/h/.claude/settings.json", "PostToolUse", 0, 0, "prettier --write"}},
                        true,
                        true};
    // Set only by the callback given to present(), so it shows whether cancelling would have run
    // the removal.
    bool confirmed = false;
    ConfirmSheet* sheet = ConfirmAction::present(&host, remove, item, [&] { confirmed = true; });
    ASSERT_TRUE(sheet->isVisible());
    keep(*sheet, "remove-hook-" + std::string(rawValue(language)));
    // Judges the worst contrast in the list, so a single faint entry is enough to fail. The result
    // is empty when no list was found, which is why it is asserted before being read.
    const auto contrast = testing::weakestListContrast(*sheet);
    ASSERT_TRUE(contrast) << "the list is shown";
    EXPECT_GE(*contrast, 4.5) << "the list reads against what is drawn behind it in " << rawValue(language);
    sheet->cancelButton()->click();
    EXPECT_FALSE(confirmed);
    // Deletes what was closed in this round before the next language builds its own host and
    // sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(AgentViewsTest, AnAreaPageFiltersOffersItsFixesAndRepairsACardAfterConfirming) {
  scan();
  AreaPage page(scanner, Area::launchd);
  page.resize(1000, 900);
  page.show();
  ASSERT_NE(page.fixButton(), nullptr);
  // The button counts only items with a fix, so the missing job is left out although its card is
  // on the page.
  EXPECT_EQ(page.fixButton()->text(), "Fix 2");
  EXPECT_TRUE(shows(&page, "a note for the whole area"));
  EXPECT_TRUE(shows(&page, "1 more is fine"));
  EXPECT_FALSE(page.healthyShown());
  keep(page, "area-launchd");

  // The search ignores case and narrows what the bulk button covers: only com.example.a matches,
  // which leaves a single fix, so the button goes away altogether.
  page.searchField()->setText("EXAMPLE.A");
  EXPECT_EQ(page.fixButton(), nullptr) << "one fix alone offers no bulk button";
  EXPECT_FALSE(shows(&page, "com.example.b"));
  page.searchField()->setText("zzz");
  EXPECT_TRUE(shows(&page, "No matching items"));
  // Brings the cards back; with "zzz" in the field there would be no card to find below.
  page.searchField()->clear();

  auto* card = page.findChild<ProblemCard*>("problem:com.example.a");
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->primaryButton(), nullptr);
  card->primaryButton()->click();
  ConfirmSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->confirmButton()->text(), "Clear log");
  sheet->cancelButton()->click();
  // Still the 6 bytes of "noise\n" written by the fixture.
  EXPECT_EQ(std::filesystem::file_size(logA), 6u) << "cancel runs nothing";
  // The card is looked up again instead of reusing the earlier pointer, because the page may have
  // rebuilt its cards in the meantime.
  page.findChild<ProblemCard*>("problem:com.example.a")->primaryButton()->click();
  openSheet()->confirmButton()->click();
  loop.run();
  EXPECT_EQ(std::filesystem::file_size(logA), 0u);
  ASSERT_TRUE(scanner.lastResult());
  EXPECT_TRUE(scanner.lastResult()->result.ok);
  // A replaced card stays a child of the page until its deferred deletion runs, and findChild
  // would still return it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page.findChild<ProblemCard*>("problem:com.example.a"), nullptr) << "repaired and checked again";
}

// Whether an item's source exists is asked on a worker, not while the card is made on the
// window's thread: "Reveal in Finder" appears when the worker answers, and only for a source that
// is there.
TEST_F(AgentViewsTest, ACardOffersToRevealItsSourceOnceAWorkerFoundIt) {
  // Covers a full path to a file, a path with ~ that must be expanded and leads to a folder, and a
  // path under an existing folder where nothing exists.
  const struct {
    std::string source;
    bool revealed;
  } cases[] = {{logA, true}, {"~/Library/Logs", true}, {"~/Library/Logs/gone.log", false}};
  for (const auto& c : cases) {
    AgentItem item{"com.example.x", Area::launchd, "system", "com.example.x", "running"};
    item.severity = Severity::warning;
    item.source = c.source;
    // Workers must be held before the card is made, since making it is what asks the question. The
    // button's absence is then checked with the answer still pending, and its presence after the
    // workers are released.
    loop.holdWorkers = true;
    ProblemCard card(scanner, item);
    EXPECT_EQ(card.findChild<QPushButton*>("reveal"), nullptr) << c.source << ": before the worker answered";
    loop.holdWorkers = false;
    loop.run();
    EXPECT_EQ(card.findChild<QPushButton*>("reveal") != nullptr, c.revealed) << c.source;
  }
}

TEST_F(AgentViewsTest, TheAccessSheetAddsThePluginThroughTheAgentsProgramAndNeverPipesADownloadIntoAShell) {
  const std::string claude =
      write(".local/bin/claude", "#!/bin/sh\necho \"$@\" >> \"$HOME/claude-calls.txt\"\n");
  ::chmod(claude.c_str(), 0755);
  const std::string cli = write("App/Contents/Helpers/ostrel", "#!/bin/sh\n");
  ::chmod(cli.c_str(), 0755);
  ::setenv("HOME", SystemPaths::home().c_str(), 1);
  auto access = std::make_shared<AgentAccess>(loop, SystemPaths::home().string(), cli);
  AgentAccessSheet sheet(access);
  sheet.show();
  loop.run();
  EXPECT_EQ(access->claude(), AgentAccess::Tool::notAdded);
  // Looks for a pipe into sh in the text of each label on the sheet, shown or hidden.
  for (auto* label : sheet.findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains("| sh")) << label->text().toStdString();
  }
  keep(sheet, "access-sheet");
  auto* add = sheet.findChild<QPushButton*>("add");
  ASSERT_NE(add, nullptr);
  add->click();
  // The click only starts the work, so the progress text is checked before the loop runs the
  // commands.
  EXPECT_TRUE(shows(&sheet, "Adding to Claude Code…"));
  loop.run();
  std::ifstream calls(SystemPaths::home() / "claude-calls.txt");
  std::string first, second;
  std::getline(calls, first);
  std::getline(calls, second);
  // The marketplace has to be added before a plugin can be installed from it, so the order of the
  // lines matters. As the file collects every call, one made by the earlier checks would appear
  // first and fail here.
  EXPECT_EQ(first, "plugin marketplace add vandrel/plugins");
  EXPECT_EQ(second, "plugin install ostrel-aide@vandrel-plugins");
  EXPECT_TRUE(access->cliLinked());
  auto* copy = sheet.findChild<QToolButton*>("copy");
  ASSERT_NE(copy, nullptr);
  copy->click();
  // The copied text starts with a slash, as it is typed inside Claude Code, unlike the arguments
  // passed to the program above.
  EXPECT_EQ(QApplication::clipboard()->text(), "/plugin install ostrel-aide@vandrel-plugins");
}

// Once the model's checks have rebuilt the steps, the sheet still reads in full at its width:
// each step's title, detail and command lie one under the other within the sheet, a wrapped
// detail has the height of all its lines, and every command is shown whole, wrapped where it is
// longer than a line (the install script's download address and the step that shows it to the
// user included), in the font the label draws with.
TEST_F(AgentViewsTest, TheAccessSheetShowsEveryStepInFull) {
  const std::string cli = write("App/Contents/Helpers/ostrel", "#!/bin/sh\n");
  ::chmod(cli.c_str(), 0755);
  for (Language language : allLanguages) {
    testing::LanguageScope scope(language);
    auto access = std::make_shared<AgentAccess>(loop, SystemPaths::home().string(), cli);
    AgentAccessSheet sheet(access);
    sheet.show();
    loop.run();
    ASSERT_FALSE(access->checking());
    // The checks replace the steps with new ones of the same object name, so the old ones must be
    // gone before "step" is searched for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    keep(sheet, "access-sheet-in-full-" + std::string(rawValue(language)));
    // Steps and their labels have different parents, so their positions are mapped to the sheet's
    // coordinates before being compared.
    const auto place = [&](const QWidget* widget) { return QRect(widget->mapTo(&sheet, QPoint()), widget->size()); };
    QList<QWidget*> steps = sheet.findChildren<QWidget*>("step");
    steps.removeIf([](QWidget* step) { return !step->isVisible(); });
    ASSERT_EQ(steps.size(), 5);
    // findChildren returns widgets in tree order, which need not be the order on screen, and the
    // loop below compares each step with the one above it.
    std::sort(steps.begin(), steps.end(), [&](QWidget* a, QWidget* b) { return place(a).top() < place(b).top(); });
    int free = 0;
    std::vector<QLabel*> commands;
    for (QWidget* step : steps) {
      auto* title = step->findChild<QLabel*>("stepTitle");
      auto* detail = step->findChild<QLabel*>("stepDetail");
      ASSERT_TRUE(title && detail);
      SCOPED_TRACE(title->text().toStdString());
      EXPECT_GE(place(step).top(), free) << "below the step before";
      EXPECT_LE(place(step).bottom(), sheet.height() - 20) << "within the sheet's margin";
      EXPECT_GE(title->height(), title->sizeHint().height());
      EXPECT_GT(place(detail).top(), place(title).bottom()) << "the detail lies under its title";
      // For a wrapped label the height depends on the width, so it is compared with heightForWidth
      // at the width the label really got; anything less would cut off the last line.
      EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << "every line of the detail";
      if (auto* command = step->findChild<QLabel*>("command")) {
        EXPECT_GT(place(command).top(), place(detail).bottom()) << "the command lies under the detail";
        EXPECT_GE(command->height(), command->heightForWidth(command->width())) << "every line of the command";
        // Lays the text out again at the label's inner width, with ample height so that only the
        // width can be exceeded. A piece that can't be broken, such as a long address, would make
        // the rectangle wider than the label.
        const QRect lines = command->fontMetrics().boundingRect(QRect(0, 0, command->contentsRect().width(), 10000),
                                                                Qt::TextWordWrap, command->text());
        EXPECT_LE(lines.width(), command->contentsRect().width()) << "no line runs past the label";
        EXPECT_LE(place(command).right(), sheet.width() - 20);
        EXPECT_TRUE(command->textInteractionFlags() & Qt::TextSelectableByMouse);
        commands.push_back(command);
      }
      // QRect::bottom() is the last row inside the rectangle: a step at 100 with height 50 ends at
      // 149, so the next may start at 150.
      free = place(step).bottom() + 1;
    }
    const auto script = std::find_if(commands.begin(), commands.end(),
                                     [](QLabel* label) { return label->text().contains("install.sh"); });
    ASSERT_NE(script, commands.end());
    EXPECT_EQ((*script)->text().toStdString(),
              "curl -fsSLo ostrel-aide-install.sh https://raw.githubusercontent.com/vandrel/ostrel-aide/main/"
              "install.sh && less ostrel-aide-install.sh && sh ostrel-aide-install.sh");
    // Taller than two lines of its font, which a command kept on one line would not be.
    EXPECT_GT((*script)->height(), 2 * (*script)->fontMetrics().height()) << "too long for one line: wrapped";
  }
}

// By keyboard alone the access sheet opens on Done, Tab reaches Set Up, every copy button and
// Done, each showing that the focus is on it; Space copies, Return closes.
TEST_F(AgentViewsTest, TheKeyboardWalksTheAccessSheet) {
  const std::string cli = write("App/Contents/Helpers/ostrel", "#!/bin/sh\n");
  ::chmod(cli.c_str(), 0755);
  auto access = std::make_shared<AgentAccess>(loop, SystemPaths::home().string(), cli);
  AgentAccessSheet sheet(access);
  // Keyboard focus belongs to the active window, so the sheet must be active before any focus is
  // checked.
  ASSERT_TRUE(testing::showActive(sheet));
  loop.run();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* done = sheet.findChild<QPushButton*>("done");
  ASSERT_NE(done, nullptr);
  // Checked after the model's checks have rebuilt the steps, so it also shows that the rebuild
  // doesn't take the focus away from Done.
  EXPECT_EQ(QApplication::focusWidget(), done);
  const std::vector<QWidget*> stops = testing::tabStops();
  std::vector<QString> names;
  for (QWidget* stop : stops) names.push_back(stop->objectName());
  EXPECT_EQ(names, (std::vector<QString>{"done", "setUp", "copy", "copy", "copy", "copy"}));
  for (QWidget* stop : stops) {
    SCOPED_TRACE(stop->objectName().toStdString());
    // The last argument is another widget to compare with, and it must differ from the stop
    // itself: Done is compared with Set Up, and all other stops with Done.
    EXPECT_TRUE(testing::focusShows(sheet, *stop, stop == done ? *stops[1] : *done));
  }
  stops[2]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(stops[2], Qt::Key_Space);
  EXPECT_EQ(QApplication::clipboard()->text(), "/plugin install ostrel-aide@vandrel-plugins");
  // Return is sent to a copy button, not to Done, to show that it closes the sheet wherever the
  // focus is.
  QTest::keyClick(stops[2], Qt::Key_Return);
  EXPECT_FALSE(sheet.isVisible()) << "Return presses Done";
}

// The repair run by keyboard alone: Tab reaches the home page's Fix button, Space opens the
// confirmation with its confirming button ringed, Space runs the repairs, and the result sheet
// opens on Done; Tab reaches each outcome's toggle and the log button, each showing the focus;
// Space opens an outcome, Return closes the sheet.
TEST_F(AgentViewsTest, TheKeyboardRunsTheRepairsAndWalksTheResult) {
  scan();
  DiagnosticsHome page(scanner, [](Area) {});
  page.resize(1000, 900);
  ASSERT_TRUE(testing::showActive(page));
  auto* fix = page.findChild<QAbstractButton*>("fixAll");
  ASSERT_NE(fix, nullptr);
  // Each round looks at the focus first and presses Tab only if it isn't on the button yet, so the
  // walk stops exactly there.
  ASSERT_TRUE(testing::runUntil([&] {
    if (QApplication::focusWidget() == fix) return true;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return false;
  }));
  QTest::keyClick(fix, Qt::Key_Space);
  ConfirmSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  // The sheet becomes active some time after it opens, and the focus is only meaningful once it
  // has.
  ASSERT_TRUE(testing::runUntil([&] { return QApplication::activeWindow() == sheet; }));
  EXPECT_EQ(QApplication::focusWidget(), sheet->confirmButton());
  EXPECT_TRUE(testing::focusShows(*sheet, *sheet->confirmButton(), *sheet->cancelButton()));
  // Puts the focus back on the confirm button, wherever the ring check left it, before Space is
  // pressed.
  sheet->confirmButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(sheet->confirmButton(), Qt::Key_Space);
  loop.run();
  ASSERT_TRUE(scanner.batch() && scanner.batch()->finished);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed sheet

  BatchResult result(scanner);
  ASSERT_TRUE(testing::showActive(result));
  EXPECT_EQ(QApplication::focusWidget(), result.doneButton());
  const std::vector<QWidget*> stops = testing::tabStops();
  std::vector<QString> names;
  for (QWidget* stop : stops) names.push_back(stop->objectName());
  // The two toggles belong to the two cleared logs, so this list grows with the number of repairs
  // in the batch.
  EXPECT_EQ(names, (std::vector<QString>{"done", "outcomeToggle", "outcomeToggle", "openLog"}));
  for (QWidget* stop : stops) {
    SCOPED_TRACE(stop->objectName().toStdString());
    EXPECT_TRUE(testing::focusShows(result, *stop, stop == result.doneButton() ? *stops[1] : *result.doneButton()));
  }
  // findChild returns the first outcome row, which is taken to be the one whose toggle is the
  // first stop after Done.
  auto* row = result.findChild<AgentOutcomeRow*>();
  ASSERT_NE(row, nullptr);
  stops[1]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(stops[1], Qt::Key_Space);
  EXPECT_TRUE(row->expanded());
  keep(result, "batch-result-keyboard");
  // Sent to the toggle, yet it must act as Done: the sheet closes and the scanner drops the batch.
  QTest::keyClick(stops[1], Qt::Key_Return);
  EXPECT_FALSE(result.isVisible());
  EXPECT_FALSE(scanner.batch()) << "Done ends the run's result";
}

TEST_F(AgentViewsTest, EveryDiagnosticsPageDrawsInBothLanguages) {
  scan();
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    testing::LanguageScope scope(language);
    // Scans again after the language changes, because the report records the language it was made
    // in.
    scanner.scan(0);
    loop.run();
    const std::string suffix = language == Language::english ? "-en" : "-zh";
    DiagnosticsHome home(scanner, [](Area) {});
    home.resize(1000, 900);
    home.show();
    keep(home, "home" + suffix);
    // The fixture's items all belong to launchd, so the other areas are drawn with nothing to
    // list.
    for (Area area : allAreas) {
      AreaPage page(scanner, area);
      page.resize(1000, 900);
      page.show();
      keep(page, "area-" + std::string(rawValue(area)) + suffix);
    }
    // Nothing is repaired in this test, so both languages must report the same three problems.
    EXPECT_TRUE(shows(&home, language == Language::english ? QString("3 problems found")
                                                           : QString::fromUtf8("发现 3 个问题")));
  }
}

}  // namespace
}  // namespace ostrel

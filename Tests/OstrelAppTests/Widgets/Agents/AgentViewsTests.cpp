#include "OstrelApp/Models/Agents/AgentAccess.h"
#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Widgets/Agents/AgentAccessRow.h"
#include "OstrelApp/Widgets/Agents/AgentActivity.h"
#include "OstrelApp/Widgets/Agents/AreaPage.h"
#include "OstrelApp/Widgets/Agents/BatchResult.h"
#include "OstrelApp/Widgets/Agents/DiagnosticsHome.h"
#include "OstrelApp/Widgets/Agents/ProblemCard.h"
#include "OstrelApp/Widgets/Components/ConfirmAction.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/HeroStatus.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelL10n/L10n.h"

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
#include <QToolButton>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

using testing::FakeLoop;

Action action(const std::string& id, ActionKind kind, bool bulk, std::vector<Step> steps) {
  return Action{
      id,    kind, kind == ActionKind::fix ? "Clear log" : "Remove job", "Empties it.", std::move(steps),
      false, bulk};
}

// Whether the text is on screen: a label, a button or the hero, once the rebuilt widgets are
// shown and the replaced ones are gone.
bool shows(QWidget* root, const QString& text) {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (auto* hero : root->findChildren<HeroStatus*>()) {
    if (hero->title().contains(text) || hero->subtitle().contains(text)) return true;
  }
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && label->text().contains(text)) return true;
  }
  for (auto* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(root) && button->text().contains(text)) return true;
  }
  return false;
}

ConfirmSheet* openSheet() {
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (auto* sheet = qobject_cast<ConfirmSheet*>(widget); sheet && sheet->isVisible()) return sheet;
  }
  return nullptr;
}

// Saves a grab for a person to look at when OSTREL_GRAB_DIR names a folder.
void keep(QWidget& widget, const std::string& name) {
  const QImage image = widget.grab().toImage();
  EXPECT_FALSE(image.isNull());
  testing::savePageGrab(image, name);
}

// The scanner over a home with broken agent setups: two noisy logs to clear, a job whose program
// is gone, and an info finding tied to nothing.
class AgentViewsTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  FakeLoop loop;
  std::string logA = write("Library/Logs/a.log", "noise\n");
  std::string logB = write("Library/Logs/b.log", "noise\n");
  AgentScanner scanner{loop, [this] { return report(); }};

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
      item.severity = std::filesystem::file_size(log) > 0 ? std::optional(Severity::warning) : std::nullopt;
      item.actions = {action(id + "|fix|0", ActionKind::fix, true, {Step::Truncate{log}})};
      return item;
    };
    r.items = {noisy("com.example.a", logA), noisy("com.example.b", logB)};
    AgentItem gone{"com.example.gone", Area::launchd, "system", "com.example.gone", "not loaded"};
    gone.severity = Severity::warning;
    gone.actions = {
        action("gone|uninstall|0", ActionKind::uninstall, true, {Step::Bootout{"com.example.gone"}})};
    r.items.push_back(gone);
    AgentItem fine{"com.example.fine", Area::launchd, "system", "com.example.fine", "running"};
    r.items.push_back(fine);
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

  void scan() {
    scanner.scan(0);
    loop.run();
  }
};

TEST_F(AgentViewsTest, TheHomePageRunsTheOneClickFixesAfterTheirConfirmationAndVerifies) {
  DiagnosticsHome page(scanner, [](Area) {});
  page.resize(1000, 900);
  page.show();
  EXPECT_TRUE(shows(&page, "Checking your AI agents…"));
  scan();
  EXPECT_TRUE(shows(&page, "3 problems found"));
  EXPECT_TRUE(shows(&page, "2 can be fixed with one click; the others need a decision from you."));
  keep(page, "home-problems");
  auto* fix = page.findChild<QAbstractButton*>("fixAll");
  ASSERT_NE(fix, nullptr);
  fix->click();
  ConfirmSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  keep(*sheet, "home-confirm");
  sheet->confirmButton()->click();
  ASSERT_TRUE(scanner.batch());
  loop.run();
  ASSERT_TRUE(scanner.batch()->finished);
  EXPECT_EQ(scanner.batch()->failed, 0);
  EXPECT_EQ(scanner.batch()->after, 1) << "the job whose program is gone still needs a decision";
  EXPECT_EQ(std::filesystem::file_size(logA), 0u);

  BatchResult result(scanner);
  result.show();
  EXPECT_TRUE(shows(&result, "2 actions completed, 0 failed"));
  EXPECT_TRUE(shows(&result, "1 still need a decision from you."));
  keep(result, "batch-result");
  result.doneButton()->click();
  EXPECT_FALSE(scanner.batch());
  EXPECT_TRUE(shows(&page, "1 problem found"));
  auto* activity = page.findChild<AgentActivity*>();
  ASSERT_NE(activity, nullptr);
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
    bool confirmed = false;
    ConfirmSheet* sheet = ConfirmAction::present(&host, remove, item, [&] { confirmed = true; });
    ASSERT_TRUE(sheet->isVisible());
    keep(*sheet, "remove-hook-" + std::string(rawValue(language)));
    const auto contrast = testing::weakestListContrast(*sheet);
    ASSERT_TRUE(contrast) << "the list is shown";
    EXPECT_GE(*contrast, 4.5) << "the list reads against what is drawn behind it in " << rawValue(language);
    sheet->cancelButton()->click();
    EXPECT_FALSE(confirmed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(AgentViewsTest, AnAreaPageFiltersOffersItsFixesAndRepairsACardAfterConfirming) {
  scan();
  AreaPage page(scanner, Area::launchd);
  page.resize(1000, 900);
  page.show();
  ASSERT_NE(page.fixButton(), nullptr);
  EXPECT_EQ(page.fixButton()->text(), "Fix 2");
  EXPECT_TRUE(shows(&page, "a note for the whole area"));
  EXPECT_TRUE(shows(&page, "1 more are fine"));
  EXPECT_FALSE(page.healthyShown());
  keep(page, "area-launchd");

  page.searchField()->setText("EXAMPLE.A");
  EXPECT_EQ(page.fixButton(), nullptr) << "one fix alone offers no bulk button";
  EXPECT_FALSE(shows(&page, "com.example.b"));
  page.searchField()->setText("zzz");
  EXPECT_TRUE(shows(&page, "No matching items"));
  page.searchField()->clear();

  auto* card = page.findChild<ProblemCard*>("problem:com.example.a");
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->primaryButton(), nullptr);
  card->primaryButton()->click();
  ConfirmSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->confirmButton()->text(), "Clear log");
  sheet->cancelButton()->click();
  EXPECT_EQ(std::filesystem::file_size(logA), 6u) << "cancel runs nothing";
  page.findChild<ProblemCard*>("problem:com.example.a")->primaryButton()->click();
  openSheet()->confirmButton()->click();
  loop.run();
  EXPECT_EQ(std::filesystem::file_size(logA), 0u);
  ASSERT_TRUE(scanner.lastResult());
  EXPECT_TRUE(scanner.lastResult()->result.ok);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page.findChild<ProblemCard*>("problem:com.example.a"), nullptr) << "repaired and checked again";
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
  for (auto* label : sheet.findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains("| sh")) << label->text().toStdString();
  }
  keep(sheet, "access-sheet");
  auto* add = sheet.findChild<QPushButton*>("add");
  ASSERT_NE(add, nullptr);
  add->click();
  EXPECT_TRUE(shows(&sheet, "Adding to Claude Code…"));
  loop.run();
  std::ifstream calls(SystemPaths::home() / "claude-calls.txt");
  std::string first, second;
  std::getline(calls, first);
  std::getline(calls, second);
  EXPECT_EQ(first, "plugin marketplace add vandrel/plugins");
  EXPECT_EQ(second, "plugin install ostrel-aide@vandrel-plugins");
  EXPECT_TRUE(access->cliLinked());
  auto* copy = sheet.findChild<QToolButton*>("copy");
  ASSERT_NE(copy, nullptr);
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "/plugin install ostrel-aide@vandrel-plugins");
}

TEST_F(AgentViewsTest, EveryDiagnosticsPageDrawsInBothLanguages) {
  scan();
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    testing::LanguageScope scope(language);
    scanner.scan(0);
    loop.run();
    const std::string suffix = language == Language::english ? "-en" : "-zh";
    DiagnosticsHome home(scanner, [](Area) {});
    home.resize(1000, 900);
    home.show();
    keep(home, "home" + suffix);
    for (Area area : allAreas) {
      AreaPage page(scanner, area);
      page.resize(1000, 900);
      page.show();
      keep(page, "area-" + std::string(rawValue(area)) + suffix);
    }
    EXPECT_TRUE(shows(&home, language == Language::english ? QString("3 problems found")
                                                           : QString::fromUtf8("发现 3 个问题")));
  }
}

}  // namespace
}  // namespace ostrel

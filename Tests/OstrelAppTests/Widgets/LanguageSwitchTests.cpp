#include "CleanKit/Browser/ChromeInspector.h"
#include "OstrelApp/Widgets/Browser/ChromePagesView.h"
#include "OstrelApp/Widgets/Disk/DiskHome.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Space/SpacePage.h"
#include "OstrelL10n/EnglishWording.h"
#include "OstrelL10n/ZhHans.h"
#include "Platform/SystemPaths.h"

#include "Disk/DiskViewsFixture.h"
#include "QtEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

using ChromeInspector::Diagnosis;
using ChromeInspector::HintReason;

// The language is switched while the application runs, as the settings page does it: applied at
// once, then stored, so that the main window rebuilds its page and the popover follows. What was
// already shown, results included, is said again in the new language without being measured,
// scanned or removed again.
class LanguageSwitch : public DiskViewsFixture {
 protected:
  LanguageSwitch() {
    MachinePulse::Hog browserHog;
    browserHog.id = "/Applications/Google Chrome.app";
    browserHog.name = "Google Chrome";
    browserHog.app = browserHog.id;
    browserHog.cpu = 40;
    browserHog.memoryKB = 3'000'000;
    browserHog.pids = {812};
    pulseWorld.pulse.next.hogs = {browserHog};
    pulseWorld.pulse.next.cores = 8;
    pulseWorld.pulse.clock = [this] { return Date(loop.now()); };
  }
  ~LanguageSwitch() override { L10n::apply(std::nullopt); }

  void choose(const char* language) {
    L10n::apply(std::string(language));
    defaults.set("language", std::string(language));
    for (int i = 0; i < 3; ++i) {
      settle();
      loop.run();
    }
    settle();
  }
  QString label(const char* name) {
    auto* found = MainWindow::window()->view().pageWidget()->findChild<QLabel*>(name);
    return found == nullptr ? QString() : found->text();
  }
};

TEST_F(LanguageSwitch, TextsAndResultsAlreadyShownFollowIt) {
  // The popover with its pulse card, open.
  PopoverView popover(*models, false);
  popover.show();
  publish();
  settle();
  QString pulse = texts(popover);
  for (const char* english : {"Thermal pressure", "Memory", "View pages"})
    EXPECT_TRUE(pulse.contains(english)) << english;

  // A cleanup that deleted 42.0 MB.
  CleanItem npm = cleanItem("npm", CleanCategory::devCaches, 42'000'000, Safety::safe, {"/h/.npm/_cacache"});
  prepare = [&](FakeScan& scan) {
    scan.final.items = {npm};
    scan.final.categories = std::vector<CleanCategory>(allCleanCategories.begin(), allCleanCategories.end());
    scan.final.language = "en";
  };
  models->disk().scan(std::nullopt);
  loop.run();
  models->disk().clean();
  loop.run();
  show(MainPage::disk(DiskPage::home()));
  EXPECT_EQ(label("lastResult"),
            "deleted 42.0 MB (estimated file size)\nDisk free space could not be verified");

  // Space Lens moved one folder to the Trash.
  SpaceLensModel& spaceLens = models->spaceLens();
  spaceLens.toggle(lens.root + "/A", 600);
  // Picked once its check, off the main thread, has answered; the guard only ends a hang.
  ASSERT_TRUE(runUntil(
      [&] {
        loop.run();
        return !spaceLens.basket().empty();
      },
      300000));
  spaceLens.trash();
  loop.run();
  show(MainPage::space(SpaceTab::browse));
  EXPECT_EQ(label("outcome"), "Moved 1 item to the Trash (600 B).");

  // Google Chrome without a DevTools endpoint: its tabs and the hint about the sibling tool.
  browser.diagnosis = Diagnosis("Google Chrome", Diagnosis::Mode::tabs, std::nullopt,
                                std::vector<ChromeInspector::Tab>{browserTab(1, 1, "https://a.test/", "A")});
  browser.diagnosis.hintReason = HintReason{HintReason::Kind::noEndpoint};
  browser.diagnosis.hint = ChromeInspector::hintText(*browser.diagnosis.hintReason, "Google Chrome");
  show(MainPage::browser("Google Chrome"));
  tasks->run();
  settle();
  EXPECT_TRUE(label("hintText").startsWith("To see memory per page (which one leaks), install chrome-aide"));
  const int checks = static_cast<int>(browser.diagnoses.size());

  choose("zh-Hans");
  EXPECT_TRUE(label("hintText").startsWith("要查看每个页面的内存（哪个在泄漏），请安装 chrome-aide"))
      << label("hintText").toStdString();
  EXPECT_EQ(static_cast<int>(browser.diagnoses.size()), checks) << "worded again, not checked again";
  show(MainPage::space(SpaceTab::browse));
  EXPECT_EQ(label("outcome"), "已将 1 个项目 移到回收站（600 B）。");
  show(MainPage::disk(DiskPage::home()));
  EXPECT_EQ(label("lastResult"), "已删除 42.0 MB（按文件大小估算）\n无法核实磁盘可用空间");
  pulse = texts(popover);
  for (const char* chinese : {"热压力", "内存", "查看页面"}) EXPECT_TRUE(pulse.contains(chinese)) << chinese;
  for (const char* english : {"Thermal pressure", "View pages"}) EXPECT_FALSE(pulse.contains(english)) << english;
}

// The English texts among `texts` that the catalogue words otherwise in Chinese: a whole text, or
// one of its lines, that is a key of the catalogue (or the English wording this system shows for
// one) whose translation differs. Texts with placeholders are matched with anything in their place.
std::vector<std::string> stillEnglish(const QStringList& texts) {
  struct English {
    std::set<std::string, std::less<>> whole;                             // without placeholders
    std::vector<std::pair<QRegularExpression, std::string>> patterns;  // with them
  };
  static const English english = [] {
    English made;
    for (const auto& row : zhHans().rows()) {
      if (row.translation == row.key) continue;
      for (const std::string_view text : {row.key, englishWording().lookup(row.key).value_or(row.key)}) {
        // Texts of one word stay out: a name ("CPU", "Chromium") can be such a word.
        if (text.find(' ') == std::string_view::npos) continue;
        if (text.find("%1$@") == std::string_view::npos) {
          made.whole.emplace(text);
          continue;
        }
        QString pattern = QRegularExpression::escape(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
        pattern.replace(QRegularExpression(R"(\\%\d\\\$\\@)"), ".+");
        made.patterns.emplace_back(QRegularExpression("^" + pattern + "$"), std::string(text));
      }
    }
    return made;
  }();
  std::vector<std::string> found;
  for (const QString& text : texts) {
    for (const QString& line : text.split('\n')) {
      const QString trimmed = line.trimmed();
      // A line with a Chinese character in it is Chinese already.
      if (trimmed.isEmpty() ||
          std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.unicode() >= 0x3000; }))
        continue;
      if (english.whole.contains(trimmed.toStdString())) found.push_back(trimmed.toStdString());
      for (const auto& [pattern, key] : english.patterns) {
        if (pattern.match(trimmed).hasMatch()) found.push_back(trimmed.toStdString() + "   (" + key + ")");
      }
    }
  }
  return found;
}

// Every text a page shows: its labels, and its buttons' titles and tooltips.
QStringList shownTexts(QWidget& page) {
  QStringList all;
  for (QLabel* label : page.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&page)) all << label->text() << label->toolTip();
  }
  for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(&page)) all << button->text() << button->toolTip();
  }
  return all;
}

// Every page's lists re-read their texts when the language changes: what a page showed in English
// (programs, findings, the machine's sensors and fans, the pages' empty states) reads in Chinese
// once Chinese is chosen, without a new scan or check.
TEST_F(LanguageSwitch, EveryPageSaysItsListsAgainInTheNewLanguage) {
  std::vector<MainPage> pages = {MainPage::overview(), MainPage::sensors(), MainPage::fans(), MainPage::memory(),
                                 MainPage::settings(), MainPage::space(SpaceTab::browse),
                                 MainPage::space(SpaceTab::large), MainPage::space(SpaceTab::duplicates),
                                 MainPage::agents(SidebarEntry::home())};
  for (Area area : allAreas) pages.push_back(MainPage::agents(SidebarEntry::of(area)));
  pages.push_back(MainPage::browser("Chromium"));
  // A hook whose script is gone, for the diagnostics to find.
  const auto settings = SystemPaths::home() / ".claude/settings.json";
  std::filesystem::create_directories(settings.parent_path());
  std::ofstream(settings) << R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "~/gone.sh"}]}]}})";
  // Chromium measured twice: pages in no window, and its pages' share of its memory.
  ChromeInspector::Report report;
  report.hidden = 3;
  report.hiddenHeapMB = 12.5;
  report.pagesHeapMB = 100;
  browser.diagnosis = ChromeInspector::diagnosis(report, "Chromium", 4'194'304, 0);
  publish();
  for (const MainPage& page : pages) {
    show(page);
    tasks->run();
  }
  choose("zh-Hans");
  // The live readings come again in their time.
  loop.advance(3.1);
  for (const MainPage& page : pages) {
    show(page);
    for (int round = 0; round < 3; ++round) {
      loop.run();
      settle();
    }
    QWidget* shown = MainWindow::window()->view().pageWidget();
    ASSERT_NE(shown, nullptr);
    for (const std::string& text : stillEnglish(shownTexts(*shown)))
      ADD_FAILURE() << shown->metaObject()->className() << ": " << text;
  }
}

}  // namespace
}  // namespace ostrel::testing

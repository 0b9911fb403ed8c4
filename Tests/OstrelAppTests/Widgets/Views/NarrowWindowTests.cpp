// Every page in the narrowest main window (800 points wide), in both languages: nothing reaches
// past the window's right edge, no line of text is cut short, and no wrapped text loses a line.
#include "OstrelApp/Widgets/Apps/AppCard.h"
#include "OstrelApp/Widgets/Apps/AppsPage.h"
#include "OstrelApp/Widgets/Apps/AppsParts.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include "Disk/DiskViewsFixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel::testing {
namespace {

class NarrowWindow : public DiskViewsFixture {
 protected:
  // A finished scan of every category that found a few items.
  void scanned() {
    prepare = [](FakeScan& scan) {
      ScanReport report;
      report.items = {
          cleanItem("npm", CleanCategory::devCaches, 42'000'000, Safety::safe, {"/h/.npm/_cacache"}),
          cleanItem("node_modules/shop", CleanCategory::projects, 30'000'000, Safety::safe,
                    {"/h/src/shop/node_modules"})};
      report.categories = std::vector<CleanCategory>(allCleanCategories.begin(), allCleanCategories.end());
      report.language = std::string(rawValue(L10n::current()));
      scan.final = report;
    };
    models->disk().scan(std::nullopt);
    loop.run();
  }

  // What the pages hold on a used machine, at its longest: a program of several processes whose
  // line under its name says much; the space overview's rows with their longest headings, in the
  // language in force when they are measured; a hook for many tools whose script is gone.
  void filled() {
    const auto settings = SystemPaths::home() / ".claude/settings.json";
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"hooks": {"PreToolUse": [{"matcher": "Bash|Edit|MultiEdit|Write|NotebookEdit|WebFetch",
        "hooks": [{"type": "command", "command": "~/.claude/hooks/guard-every-tool-call-before-it-runs.sh"}]}]}})";
    MemoryBreakdown memory;
    memory.total = 16ull << 30;
    memory.app = 9ull << 30;
    memory.cached = 5ull << 30;
    memory.free = 2ull << 30;
    pulseWorld.memory = memory;
    // Other accounts' compilers make the load.
    pulseWorld.pulse.next.load1 = 45;
    pulseWorld.pulse.next.cores = 8;
    pulseWorld.pulse.next.othersCPU = 744;
    for (std::int32_t pid = 700; pid < 703; ++pid) {
      AgentProcess process;
      process.pid = pid;
      process.uid = realUserId();
      process.name = "compile-worker";
      process.executable = "/opt/build/bin/compile-worker";
      process.argv = {"/opt/build/bin/compile-worker", "--renderer-client-id=240"};
      process.cwd = "/home/me/projects/a-project-with-a-rather-long-name";
      process.footprintKB = 700'000;
      process.rssKB = 700'000;
      process.elapsed = 1920;
      pulseWorld.table.entries.push_back(process);
    }
    reading = DiskSpaceSnapshot{"1:1",        500'000'000'000, 40'000'000'000, Date(loop.now()),
                                std::nullopt, 460'000'000'000};
    midMeasure = [this] {
      SpaceOverview::Entry tools;
      tools.id = "home-tools";
      tools.title = tr("Tool and agent folders in your home (~/.codex, ~/.cache …)");
      tools.bytes = 30'000'000'000;
      SpaceOverview::Entry system;
      system.id = "system";
      system.title = tr("Operating system and programs (/usr)");
      system.bytes = 20'000'000'000;
      measured.entries = {tools, system};
    };
  }
};

// The app card a widget belongs to, if any.
AppCard* cardOf(QWidget* widget) {
  for (QWidget* box = widget->parentWidget(); box != nullptr; box = box->parentWidget())
    if (auto* card = qobject_cast<AppCard*>(box)) return card;
  return nullptr;
}

// What lies past the window's right edge, or past the right edge of a box that holds it (and so
// is cut there), among the widgets shown; and the labels whose one line is cut short.
std::vector<std::string> overflows(QWidget& window) {
  std::vector<std::string> found;
  const auto name = [](const QWidget* widget) {
    std::string text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) text += " '" + widget->objectName().toStdString() + "'";
    if (const auto* label = qobject_cast<const QLabel*>(widget))
      text += " \"" + label->text().toStdString() + "\"";
    return text;
  };
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window) || widget->isWindow() || widget->width() <= 0) continue;
    // A scroll area's content is as wide as its view (no page scrolls sideways); its scroll bars
    // and the content's own margins are its business.
    const int right = widget->mapTo(&window, QPoint(widget->width(), 0)).x();
    for (QWidget* box = widget->parentWidget(); box != nullptr; box = box->parentWidget()) {
      const int boxRight = box == &window ? window.width() : box->mapTo(&window, QPoint(box->width(), 0)).x();
      if (right > boxRight) {
        found.push_back(name(widget) + " reaches " + std::to_string(right - boxRight) + " past " + name(box));
        break;
      }
      if (box == &window) break;
    }
    // A button squeezed below its least width cuts its title.
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && !button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
      found.push_back(name(widget) + " \"" + button->text().toStdString() + "\" is squeezed to " +
                      std::to_string(button->width()) + " of " +
                      std::to_string(button->minimumSizeHint().width()));
    // A wrapping label given fewer lines than its text needs at its width is cut at its foot.
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap() && !label->text().isEmpty()) {
      const int needed = label->heightForWidth(label->width());
      if (needed > label->height() + 1)
        found.push_back(name(widget) + " needs " + std::to_string(needed) + " high of " +
                        std::to_string(label->height()));
    }
    // An app card's name, version and folder give way by design; how far, the apps test checks.
    // So does a diagnostics card's title, a hook's matcher or command.
    const bool givesWay =
        (cardOf(widget) != nullptr && (widget->objectName() == "name" || widget->objectName() == "version" ||
                                       widget->objectName() == "detail" || widget->objectName() == "path")) ||
        widget->objectName() == "elided";
    if (auto* elided = qobject_cast<ElidedLabel*>(widget);
        elided && !givesWay && elided->shownText() != elided->text()) {
      found.push_back(name(widget) + " is shortened to \"" + elided->shownText().toStdString() + "\"");
    } else if (auto* label = qobject_cast<QLabel*>(widget);
               label && !elided && !label->wordWrap() && label->textFormat() != Qt::RichText &&
               !Qt::mightBeRichText(label->text()) && !label->text().contains('\n')) {
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      if (needed > label->contentsRect().width() + 1)
        found.push_back(name(widget) + " needs " + std::to_string(needed) + " of " +
                        std::to_string(label->contentsRect().width()));
    }
  }
  return found;
}

TEST_F(NarrowWindow, EveryPageFitsInBothLanguages) {
  filled();
  publish();
  scanned();
  std::vector<MainPage> pages = {MainPage::overview(),
                                 MainPage::sensors(),
                                 MainPage::fans(),
                                 MainPage::memory(),
                                 MainPage::browser("Chromium"),
                                 MainPage::disk(DiskPage::home()),
                                 MainPage::disk(DiskPage::overview()),
                                 MainPage::disk(DiskPage::of(CleanCategory::devCaches)),
                                 MainPage::disk(DiskPage::of(CleanCategory::projects)),
                                 MainPage::disk(DiskPage::of(CleanCategory::aiModels)),
                                 MainPage::space(SpaceTab::browse),
                                 MainPage::space(SpaceTab::large),
                                 MainPage::space(SpaceTab::duplicates),
                                 MainPage::apps(AppsTab::installed),
                                 MainPage::apps(AppsTab::leftovers),
                                 MainPage::agents(SidebarEntry::home()),
                                 MainPage::settings()};
  for (Area area : allAreas) pages.push_back(MainPage::agents(SidebarEntry::of(area)));
  for (const char* language : {"en", "zh-Hans"}) {
    defaults.set(Settings::language, std::string(language));
    for (std::size_t index = 0; index < pages.size(); ++index) {
      const MainPage& page = pages[index];
      show(page);
      MainWindow& window = *MainWindow::window();
      window.resize(800, 740);
      // The memory page lists what its model has sampled.
      if (page.kind == MainPage::Kind::memory) loop.advance(1);
      for (int round = 0; round < 4; ++round) {
        loop.run();
        settle();
      }
      ASSERT_EQ(window.width(), 800);
      QWidget* shownPage = window.view().pageWidget();
      ASSERT_NE(shownPage, nullptr);
      const std::string title =
          std::string(language) + " " + std::to_string(index) + " " + shownPage->metaObject()->className();
      savePageGrab(window.grab().toImage(), "narrow-" + title);
      for (const std::string& overflow : overflows(window)) ADD_FAILURE() << title << ": " << overflow;
    }
  }
}

// The apps page over a home of real applications, long names among them, from every source: in
// both languages every card shows at least the first 16 characters of its name (or the whole
// shorter name) and its tags whole, an instruction wraps instead of being cut, and nothing else
// is cut or reaches past the window.
TEST_F(NarrowWindow, TheAppsPageOfARealHomeFitsInBothLanguages) {
  const std::string h = home.path().string();
  const auto app = [&](std::string path, std::string name, AppSource source,
                       std::optional<std::string> id = std::nullopt,
                       std::optional<std::string> version = std::nullopt) {
    InstalledApp made(std::move(path), std::move(name), std::move(id), std::move(version));
    made.source = source;
    return made;
  };
  // The uninstaller words its instructions in the language in force when it lists.
  const auto listed = [&] {
    std::vector<InstalledApp> apps = {
        app(h + "/.local/share/flatpak/app/org.chromium.Chromium", "Chromium Web Browser",
            AppSource::flatpakUser, "org.chromium.Chromium", "126.0.6478.126"),
        app("/var/lib/flatpak/app/org.gimp.GIMP", "GNU Image Manipulation Program", AppSource::flatpakSystem,
            "org.gimp.GIMP", "2.10.38"),
        app("/var/lib/flatpak/app/org.example.Documents", "Documents", AppSource::flatpakSystem,
            "org.example.Documents"),
        app(h + "/Applications/Inkscape-1.3.2-x86_64.AppImage", "Inkscape", AppSource::appImage, std::nullopt,
            "1.3.2"),
        app(h + "/Applications/Zettlr-3.2.0-x86_64.AppImage", "Zettlr", AppSource::appImage),
        app(h + "/.local/VSCode-linux-x64", "Visual Studio Code - Insiders", AppSource::home, "code-insiders",
            "1.91.0-insider"),
        app(h + "/.local/share/JetBrains/Toolbox/apps/intellij-idea-community-edition",
            "IntelliJ IDEA Community Edition 2024.1.4 (Build 241.18034.62)", AppSource::home,
            "jetbrains-idea-ce"),
        app(h + "/.local/opt/KeePassXC", "KeePassXC", AppSource::home, "org.keepassxc.KeePassXC", "2.7.9"),
        app(h + "/.local/share/flatpak/app/com.github.tchx84.Flatseal", "Flatseal", AppSource::flatpakUser,
            "com.github.tchx84.Flatseal"),
        app(h + "/.local/share/flatpak/app/ch.protonmail.protonmail-bridge", "Proton Mail Bridge",
            AppSource::flatpakUser, "ch.protonmail.protonmail-bridge", "3.12.0"),
        app(h + "/Applications/网易云音乐-1.2.1.AppImage", "网易云音乐", AppSource::appImage),
        app(h + "/.local/opt/wechat-devtools", "微信开发者工具（稳定版）桌面客户端", AppSource::home),
        app("/usr/share/applications/thunderbird.desktop", "Mozilla Thunderbird Mail and Calendar",
            AppSource::package, std::nullopt, "1:115.12.2+build1-0ubuntu0.24.04.1"),
    };
    apps[1].protection =
        ostrel::tr("Ostrel cannot ask for the administrator's password here: run sudo %1$@ yourself",
                   "flatpak uninstall --system org.gimp.GIMP");
    apps[2].protection =
        ostrel::tr("Ostrel cannot ask for the administrator's password here: run sudo %1$@ yourself",
                   "flatpak uninstall --system org.example.Documents");
    apps[7].protection = ostrel::tr("protected: password manager, VPN, input method or security software");
    apps[12].package = SystemPackage{"apt", "thunderbird"};
    uninstaller.listed = apps;
    for (std::size_t i = 0; i < apps.size(); ++i)
      uninstaller.measurements[apps[i].path] =
          measuredApp(apps[i], static_cast<std::int64_t>(i + 1) * 37'000'000,
                      {{h + "/.config/x" + std::to_string(i), 4096}});
    uninstaller.runningPaths = {apps[0].path, apps[7].path};
    return apps.size();
  };

  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    defaults.set(Settings::language, std::string(language));
    show(MainPage::apps(AppsTab::installed));
    // The list makes its cards within a budget of the window's time per turn: on a loaded machine
    // a turn would make one card, and the views below would find gaps where cards are still to
    // come. A clock that stands still gives every turn time for all the cards in and near view.
    const auto stillClock = [] { return std::chrono::nanoseconds(0); };
    auto* building = qobject_cast<AppsPage*>(MainWindow::window()->view().pageWidget());
    ASSERT_NE(building, nullptr);
    building->appsStack()->clock = stillClock;
    const std::size_t count = listed();
    models->apps().load(false);
    MainWindow& window = *MainWindow::window();
    window.resize(800, 740);
    for (int round = 0; round < 4; ++round) {
      tasks->run();
      loop.run();
      settle();
    }
    auto* page = qobject_cast<AppsPage*>(window.view().pageWidget());
    ASSERT_EQ(page, building) << "the page whose list runs on the still clock";
    auto* scroll = page->findChild<QScrollArea*>("list");
    scroll->verticalScrollBar()->setValue(0);  // the page built in the next language kept the place
    std::set<std::string> seen;
    for (int view = 0; view < 20; ++view) {
      settle();
      const std::string title = std::string(language) + " apps " + std::to_string(view);
      savePageGrab(window.grab().toImage(), "narrow-" + title);
      for (const std::string& overflow : overflows(window)) ADD_FAILURE() << title << ": " << overflow;
      for (QWidget* shown : page->cards()) {
        auto* card = qobject_cast<AppCard*>(shown);
        const QRect inView(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
        if (!card->isVisible() || !scroll->viewport()->rect().contains(inView)) continue;
        auto* name = card->findChild<ElidedLabel*>("name");
        const QString whole = name->text();
        seen.insert(whole.toStdString());
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, whole);
        qsizetype end = 0;
        for (int count = 0; count < 16 && end >= 0 && end < whole.size(); ++count)
          end = characters.toNextBoundary();
        const QString least = end < 0 ? whole : whole.left(end);
        EXPECT_TRUE(name->shownText().startsWith(least))
            << title << ": \"" << name->shownText().toStdString() << "\" shows less than \""
            << least.toStdString() << "\"";
        for (TagLabel* tag : card->findChildren<TagLabel*>()) {
          const QRect drawn(tag->mapTo(card, QPoint(0, 0)), tag->size());
          EXPECT_GE(tag->width(), tag->sizeHint().width()) << title << ": tag " << tag->text().toStdString();
          EXPECT_TRUE(card->rect().contains(drawn)) << title << ": tag " << tag->text().toStdString();
        }
        if (auto* instruction = card->findChild<QLabel*>("instruction");
            instruction && instruction->isVisibleTo(card)) {
          EXPECT_TRUE(instruction->wordWrap());
          EXPECT_GE(instruction->height(), instruction->heightForWidth(instruction->width()))
              << title << ": " << instruction->text().toStdString();
          if (std::string(language) == "en") {
            EXPECT_GT(instruction->height(), 2 * instruction->fontMetrics().lineSpacing() - 2)
                << title << ": at 800 points the sentence takes more than a line";
          }
        }
      }
      if (scroll->verticalScrollBar()->value() >= scroll->verticalScrollBar()->maximum()) break;
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() +
                                            scroll->viewport()->height() / 2);
    }
    EXPECT_EQ(seen.size(), count) << "every card was seen whole";
  }
}

}  // namespace
}  // namespace ostrel::testing

// Every page in the narrowest main window (800 points wide), in both languages: nothing reaches
// past the window's right edge, no line of text is cut short, and no wrapped text loses a line.
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"

#include "Disk/DiskViewsFixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>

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
  // language in force when they are measured.
  void filled() {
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
    if (auto* elided = qobject_cast<ElidedLabel*>(widget); elided && elided->shownText() != elided->text()) {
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

}  // namespace
}  // namespace ostrel::testing

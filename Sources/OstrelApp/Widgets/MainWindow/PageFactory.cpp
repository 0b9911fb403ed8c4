/*
 * Turns a MainPage value into a title and a widget, and decides when an existing widget can serve
 * a changed value instead. Navigation runs in a loop through the shared MainWindowState: a page
 * gets callbacks that write the next MainPage there, and the state announces the change, so no
 * page swaps widgets itself. Callbacks that need the models hold them by reference, so the models
 * must outlive the pages. Widgets are created here without a parent, which leaves placing and
 * owning them to the caller.
 */
#include "OstrelApp/Widgets/MainWindow/PageFactory.h"

#include "OstrelApp/Models/Agents/AgentStyle.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Models/Views/OverviewPanel.h"
#include "OstrelApp/Widgets/Agents/AreaPage.h"
#include "OstrelApp/Widgets/Agents/DiagnosticsHome.h"
#include "OstrelApp/Widgets/Apps/AppsPage.h"
#include "OstrelApp/Widgets/Browser/ChromePagesView.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Disk/CleanupSheet.h"
#include "OstrelApp/Widgets/Disk/DiskCategoryPage.h"
#include "OstrelApp/Widgets/Disk/DiskHome.h"
#include "OstrelApp/Widgets/Disk/DiskOverviewView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Memory/MemoryPage.h"
#include "OstrelApp/Widgets/Monitor/FansPage.h"
#include "OstrelApp/Widgets/Monitor/OverviewPage.h"
#include "OstrelApp/Widgets/Monitor/SensorsPage.h"
#include "OstrelApp/Widgets/Settings/SettingsPage.h"
#include "OstrelApp/Widgets/Space/SpacePage.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

namespace ostrel::PageFactory {

// Picks the title by kind, then by sub-page for disk and agents. An agents entry that is not an
// area is titled "Smart Check", by the same test that makes it a DiagnosticsHome in make(). A kind
// with no case ends in the empty string.
QString title(const MainPage& page) {
  using Kind = MainPage::Kind;
  switch (page.kind) {
    case Kind::overview:
      return Paint::text(ostrel::tr("Overview"));
    case Kind::sensors:
      return Paint::text(ostrel::tr("Sensors"));
    case Kind::fans:
      return Paint::text(ostrel::tr("Fans"));
    case Kind::settings:
      return Paint::text(ostrel::tr("Settings"));
    case Kind::memory:
      return Paint::text(ostrel::tr("Memory usage"));
    case Kind::browser:
      return Paint::text(ostrel::tr("Browser pages"));
    case Kind::disk:
      switch (page.diskPage.kind) {
        case DiskPage::Kind::home:
          return Paint::text(ostrel::tr("Smart Scan"));
        case DiskPage::Kind::overview:
          return Paint::text(ostrel::tr("Where the space is"));
        case DiskPage::Kind::category:
          return Paint::text(title(page.diskPage.category));
      }
      break;
    case Kind::agents:
      if (page.agentsEntry.kind == SidebarEntry::Kind::area)
        return Paint::text(AgentStyle::title(page.agentsEntry.area));
      return Paint::text(ostrel::tr("Smart Check"));
    case Kind::apps:
      return Paint::text(ostrel::tr("Uninstall apps"));
    case Kind::space:
      return Paint::text(ostrel::tr("Space Lens"));
  }
  return {};
}

namespace {

void show(const MainPage& page) {
  MainWindow::state().setPage(page);
}

// The main window's confirmation of a cleanup, over the window.
std::function<void()> cleanup(PageModels& models) {
  // The window is looked up when the callback runs, not when the page is built, so no window
  // pointer is kept that could go stale.
  return [&models] { CleanupSheet::confirm(models, MainWindow::window()); };
}

// Leaves the space overview for the cleanup of a category: the measurement is cut short (and taken
// up again when the overview comes back), a scan starts unless one or a cleanup runs, and the
// category's page (or the cleanup home) is shown.
void openCleanup(PageModels& models, std::optional<CleanCategory> category) {
  models.spaceOverview().leave();
  DiskModel& disk = models.disk();
  if (!disk.scanning() && !disk.cleaning()) disk.scan(category);
  show(MainPage::disk(category ? DiskPage::of(*category) : DiskPage::home()));
}

}  // namespace

// Kinds whose pages bring their own header return early; fans, settings, overview and sensors end
// up in a WindowPage, which supplies title and subtitle. A new kind without a branch here gets
// that frame with null content.
QWidget* make(const MainPage& page, PageModels& models) {
  if (page.kind == MainPage::Kind::agents) {
    if (page.agentsEntry.kind == SidebarEntry::Kind::area)
      return new AreaPage(models.agents(), page.agentsEntry.area);
    return new DiagnosticsHome(models.agents(), [](Area area) {
      MainWindow::state().setPage(MainPage::agents(SidebarEntry::of(area)));
    });
  }
  // The Memory, browser pages and Apps pages scroll with a header of their own.
  if (page.kind == MainPage::Kind::memory)
    return new MemoryPage(models, [](const MainPage& target) { MainWindow::state().setPage(target); });
  // The disk and Space Lens pages lay out their own headers.
  if (page.kind == MainPage::Kind::disk) {
    switch (page.diskPage.kind) {
      case DiskPage::Kind::home:
        // Choosing a category here only changes the page; unlike openCleanup, it neither leaves
        // the space overview nor starts a scan.
        return new DiskHome(
            models, [](CleanCategory category) { show(MainPage::disk(DiskPage::of(category))); },
            cleanup(models));
      case DiskPage::Kind::category:
        return new DiskCategoryPage(models, page.diskPage.category, cleanup(models));
      case DiskPage::Kind::overview:
        return new DiskOverviewView(
            models, [&models](std::optional<CleanCategory> category) { openCleanup(models, category); });
    }
  }
  // The tab is written back to the state as it changes, so the state names the tab on show, and a
  // page built anew from it opens on that tab.
  if (page.kind == MainPage::Kind::space)
    return new SpacePage(models, page.spaceTab, [](SpaceTab tab) { show(MainPage::space(tab)); });
  if (page.kind == MainPage::Kind::browser) return new ChromePagesView(models.browser(page.browserApp));
  if (page.kind == MainPage::Kind::apps)
    return new AppsPage(models.apps(), models.fileViewer(), page.appsTab,
                        [](AppsTab tab) { MainWindow::state().setPage(MainPage::apps(tab)); });
  QString subtitle;
  QWidget* content = nullptr;
  if (page.kind == MainPage::Kind::fans) {
    // The order matters: the frame takes the finished fans page as its content, and only then is
    // there a subtitle label to hand back to that page.
    auto* fans = new FansPage(models);
    auto* framed = new WindowPage(
        title(page),
        Paint::text(ostrel::tr("Choose how fast each fan runs. Settings stay when Ostrel quits or updates.")), fans);
    // A machine without fans is told only that.
    fans->setIntroduction(framed->subtitleLabel());
    return framed;
  }
  if (page.kind == MainPage::Kind::settings) {
    subtitle = Paint::text("Ostrel " + AppInfo::version());
    content = new SettingsPage(models);
  } else if (page.kind == MainPage::Kind::overview) {
    // The machine line is read from the monitor's model once, as the page is built.
    subtitle = Paint::text(OverviewPanel::machineLine(models.monitor().model()));
    content = new OverviewPage(models);
  } else if (page.kind == MainPage::Kind::sensors) {
    subtitle = Paint::text(OverviewPanel::machineLine(models.monitor().model()));
    content = new SensorsPage(models);
  }
  return new WindowPage(title(page), subtitle, content);
}

// For example, going from one Apps tab to another calls setTab and answers true, while going from
// the disk home to a disk category answers false although the kind is the same.
bool follow(QWidget& page, const MainPage& from, const MainPage& to) {
  if (from.kind != to.kind) return false;
  if (to.kind == MainPage::Kind::apps) {
    // The cast checks the widget's real type, as `from` only claims what it is; a mismatch leads
    // to a new page.
    auto* apps = qobject_cast<AppsPage*>(&page);
    if (apps == nullptr) return false;
    apps->setTab(to.appsTab);
    return true;
  }
  if (to.kind == MainPage::Kind::space) {
    auto* space = qobject_cast<SpacePage*>(&page);
    if (space == nullptr) return false;
    space->setTab(to.spaceTab);
    return true;
  }
  return false;
}

}  // namespace ostrel::PageFactory

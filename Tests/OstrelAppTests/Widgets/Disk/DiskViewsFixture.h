#pragma once

#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/MainWindow/MainView.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "PageGrabs.h"
#include "Support/SpaceFakes.h"
#include "Views/ViewsFixture.h"

#include <QAbstractButton>
#include <QImage>
#include <QTest>

#include <vector>

namespace ostrel::testing {

// The disk and space pages over fakes: scans are FakeScans the test prepares, removals answer as
// the test says (everything removed by default), the space overview measures what the test
// sets, and Space Lens walks the tree of a temporary home (LensRig).
class DiskViewsFixture : public ViewsFixture {
 protected:
  DiskViewsFixture() {
    diskParts = [this](DiskModel::Parts& parts) { disk.fill(parts); };
    overviewParts = [this](SpaceOverviewModel::Parts& parts) {
      parts.cacheURL = home.path() / "space-overview.json";
      parts.measureSpace = [this] { return reading; };
      parts.measure = [this](const std::string&, const SpaceOverview::EntryCallback& onEntry,
                             const std::shared_ptr<ScanCancellation>& token) {
        ++measurements;
        for (const auto& row : streamed) onEntry(row);
        if (midMeasure) midMeasure();
        SpaceOverview out = measured;
        out.language = std::string(rawValue(L10n::current()));
        out.measuredAt = Date(loop.now());
        if (token->isCancelled()) out.cancelled = true;
        return out;
      };
    };
    lensParts = [this](SpaceLensModel::Parts& parts) {
      SpaceLensModel::Parts fake = lens.parts();
      parts.root = fake.root;
      parts.cacheURL = fake.cacheURL;
      parts.walk = fake.walk;
      parts.trash = fake.trash;
      parts.findDuplicates = fake.findDuplicates;
      parts.lastOpened = fake.lastOpened;
    };
    lens.next = homeTree(lens.root);
  }

  // Opens the main window on a page and lets everything it started settle.
  MainView& show(const MainPage& page) {
    MainWindow::show(*models, page, {"Ostrel", "--offscreen"});
    MainWindow::window()->resize(1100, 740);
    // The page is shown by the event loop; what it starts on screen runs on the fake loop.
    loop.run();
    settle();
    loop.run();
    settle();
    return MainWindow::window()->view();
  }
  template <class Page>
  Page& shown() {
    auto* page = qobject_cast<Page*>(MainWindow::window()->view().pageWidget());
    if (page == nullptr) throw std::runtime_error("the page is not shown");
    return *page;
  }
  static QAbstractButton* button(QWidget& root, const char* name) {
    return named<QAbstractButton>(root, name);
  }
  static void click(QAbstractButton* target) {
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton);
  }
  // The confirmation sheet open over the main window, if any.
  static ConfirmSheet* sheet() {
    for (ConfirmSheet* sheet : MainWindow::window()->findChildren<ConfirmSheet*>()) {
      if (sheet->isVisible()) return sheet;
    }
    return nullptr;
  }

  // Scans and removals as DiskRig makes them.
  DiskRig disk;
  std::function<void(FakeScan&)>& prepare = disk.prepare;
  std::vector<std::shared_ptr<FakeScan>>& scans = disk.scans;
  std::optional<DiskSpaceSnapshot> reading;
  std::vector<SpaceOverview::Entry> streamed;
  SpaceOverview measured;
  std::function<void()> midMeasure;
  int measurements = 0;
  LensRig lens;
  // Pages come in at once, so that what the tests read and photograph is the page itself.
  DisplaySettings::Scope still{DisplayOptions{.reduceMotion = true}};
};

}  // namespace ostrel::testing

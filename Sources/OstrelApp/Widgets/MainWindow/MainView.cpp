#include "OstrelApp/Widgets/MainWindow/MainView.h"

#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/Pages/MainViewRules.h"
#include "OstrelApp/Models/Pages/Sidebar.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Widgets/Agents/BatchResult.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Disk/DiskParts.h"
#include "OstrelApp/Widgets/MainWindow/MainSidebar.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/MainWindow/PagePlace.h"
#include "OstrelApp/Widgets/MainWindow/PageFactory.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPaintEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace ostrel {
namespace {

// The page's place in the column: where the layout puts it, shifted sideways while it slides in.
// The slide moves the page from the layout's place, so that the layout changing during the slide
// (a banner or notice coming or going above the page) still moves and sizes the page.
class SlidingItem : public QWidgetItem {
 public:
  using QWidgetItem::QWidgetItem;
  void setGeometry(const QRect& rect) override {
    place_ = rect;
    QWidgetItem::setGeometry(rect.translated(offset_, 0));
  }
  void setOffset(int offset) {
    offset_ = offset;
    if (place_.isValid()) QWidgetItem::setGeometry(place_.translated(offset_, 0));
  }

 private:
  QRect place_;
  int offset_ = 0;
};

}  // namespace

MainView::MainView(MainWindowState& state, PageModels& models, std::function<void()> built, QWidget* parent)
    : QWidget(parent),
      state_(state),
      models_(models),
      memoryRead_(models.loop(), [] { return SystemStats::memory(); }),
      browserRead_(models.loop(), [] { return BrowserInstall::preferredApp(); }) {
  // The backdrop covers the whole view with opaque colour: the window's own background is not
  // painted under it first (that fill ran at every repaint inside the window, a gauge's frame or
  // a halo's step included).
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* divider = new QWidget;
  divider->setFixedWidth(1);
  divider->setStyleSheet("background: rgba(255,255,255,0.06);");
  row->addWidget(divider);

  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  errorBanner_ = new GlassPanel(12, false);
  errorBanner_->setObjectName("errorBanner");
  auto* banner = new QHBoxLayout(errorBanner_);
  banner->setContentsMargins(14, 14, 14, 14);
  banner->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(
      Paint::symbol("exclamationmark.triangle.fill", 16, Paint::color(Palette::orange), devicePixelRatioF()));
  banner->addWidget(icon, 0, Qt::AlignTop);
  errorText_ = new QLabel;
  errorText_->setWordWrap(true);
  errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorText_->setStyleSheet("color: white; font-size: 13px;");
  banner->addWidget(errorText_, 1);
  retry_ = new ActionButton(Paint::text(ostrel::tr("Retry")), false);
  connect(retry_, &QPushButton::clicked, this, [this] { models_.monitor().sampleNow(); });
  banner->addWidget(retry_, 0, Qt::AlignTop);
  auto* dismiss = ViewParts::iconButton("xmark", 12, Palette::white, ostrel::tr("Dismiss"));
  connect(dismiss, &QToolButton::clicked, this, [this] { models_.monitor().setLastError(std::nullopt); });
  banner->addWidget(dismiss, 0, Qt::AlignTop);
  auto* bannerRow = new QHBoxLayout;
  bannerRow->setContentsMargins(32, 40, 32, 0);
  bannerRow->addWidget(errorBanner_);
  column_->addLayout(bannerRow);

  // The disk model's failure, in an orange warning banner.
  diskBanner_ = new GlassPanel(12, false);
  diskBanner_->setObjectName("diskErrorBanner");
  auto* diskRow = new QHBoxLayout(diskBanner_);
  diskRow->setContentsMargins(14, 14, 14, 14);
  diskRow->setSpacing(10);
  auto* warning = new QLabel;
  warning->setPixmap(
      Paint::symbol("exclamationmark.triangle.fill", 16, Paint::color(Palette::orange), devicePixelRatioF()));
  diskRow->addWidget(warning, 0, Qt::AlignTop);
  diskError_ = new QLabel;
  diskError_->setWordWrap(true);
  diskError_->setStyleSheet("color: rgb(255,159,10); font-size: 13px;");
  diskRow->addWidget(diskError_, 1);
  // The disk results no longer match the scope, the language or what a cleanup left.
  notice_ = new GlassPanel(12, false);
  notice_->setObjectName("cleanupNotice");
  auto* noticeRow = new QHBoxLayout(notice_);
  noticeRow->setContentsMargins(14, 10, 14, 10);
  noticeRow->setSpacing(10);
  noticeText_ = new QLabel;
  noticeText_->setWordWrap(true);
  noticeText_->setStyleSheet("color: white; font-size: 13px;");
  noticeRow->addWidget(noticeText_, 1);
  noticeScan_ = DiskParts::pill(ostrel::tr("Scan again"));
  noticeScan_->setObjectName("noticeScan");
  connect(noticeScan_, &QAbstractButton::clicked, this, [this] {
    const MainPage& page = state_.page();
    models_.disk().scan(page.diskPage.kind == DiskPage::Kind::category ? std::optional(page.diskPage.category)
                                                                       : std::nullopt);
  });
  noticeRow->addWidget(noticeScan_, 0, Qt::AlignVCenter);
  // Both sit in a box that takes no room while neither is shown.
  diskNotes_ = new QWidget;
  auto* diskRows = new QVBoxLayout(diskNotes_);
  diskRows->setContentsMargins(32, 10, 32, 0);
  diskRows->setSpacing(10);
  diskRows->addWidget(diskBanner_);
  diskRows->addWidget(notice_);
  column_->addWidget(diskNotes_);
  row->addWidget(content, 1);

  // The backdrop's painting lies under the banner's shadow.
  Halo::host(*this);
  connect(&state_, &MainWindowState::pageChanged, this, [this] {
    if (state_.page().kind == MainPage::Kind::agents) models_.agents().scan(60);
    refresh();
  });
  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  diskSubscription_ = models_.disk().subscribe([this] { refresh(); });
  pulseSubscription_ = models_.systemPulse().subscribe([this] { memoryDue_ = true; });
  agentsSubscription_ = models_.agents().subscribe([this] {
    refreshSidebar();
    presentBatchResult();
  });
  if (!built) {
    makeSidebar();
    refresh();
    return;
  }
  // The sidebar's widgets are many and styled; fitting it to its titles measures every one of them;
  // a page builds dozens of widgets and its models start their work: each takes a turn of its own.
  pageWaits_ = true;
  steps_.push_back([this] { makeSidebar(); });
  steps_.push_back([this] { refreshSidebar(); });
  steps_.push_back([this] {
    pageWaits_ = false;
    refresh();
  });
  steps_.push_back(std::move(built));
  buildNext();
}

void MainView::makeSidebar() {
  sidebar_ = new MainSidebar([this](const MainPage& page) { state_.setPage(page); });
  sidebar_->setFixedWidth(MainSidebar::minimumWidth);  // fitted to its titles at the first refresh
  static_cast<QHBoxLayout*>(layout())->insertWidget(0, sidebar_);
}

void MainView::buildNext() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (steps_.empty()) return;  // done at once meanwhile
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        if (!steps_.empty()) buildNext();
      },
      Qt::QueuedConnection);
}

void MainView::finishBuilding() {
  while (!steps_.empty()) {
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
  }
}

QWidget* MainView::pageWidget() {
  finishBuilding();
  return page_;
}

const MainSidebar& MainView::sidebar() {
  finishBuilding();
  return *sidebar_;
}

MainView::~MainView() {
  models_.monitor().unsubscribe(subscription_);
  models_.disk().unsubscribe(diskSubscription_);
  models_.systemPulse().unsubscribe(pulseSubscription_);
  models_.agents().unsubscribe(agentsSubscription_);
}

bool MainView::diskBannerShown() const {
  return !diskBanner_->isHidden();
}

bool MainView::cleanupNoticeShown() const {
  return !notice_->isHidden();
}

void MainView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (state_.page().kind == MainPage::Kind::agents) models_.agents().scan(60);
}

// The repair run's summary is shown exactly while the run is finished; closing it clears the run.
void MainView::presentBatchResult() {
  const auto& batch = models_.agents().batch();
  const bool due = batch && batch->finished;
  if (due && !batchResult_) {
    batchResult_ = new BatchResult(models_.agents(), window());
    batchResult_->setAttribute(Qt::WA_DeleteOnClose);
    batchResult_->setWindowModality(Qt::WindowModal);
    batchResult_->open();
  } else if (!due && batchResult_) {
    batchResult_->close();
  }
}

void MainView::refreshSidebar() {
  if (sidebar_ == nullptr) return;  // its turn has not come
  Monitor& monitor = models_.monitor();
  Sidebar::Inputs inputs;
  inputs.page = state_.page();
  inputs.snapshot = monitor.snapshot();
  inputs.fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  // The memory share is read at the pulse's pace while the pulse runs (as the overview's gauge
  // is), else at each refresh: the sidebar refreshes with every sample of the sensors, each
  // second.
  // Both are read on a worker: the row shows the last figure until the new one comes.
  if (inputs.snapshot) {
    if (!memoryArrived_ && (memoryDue_ || !memory_ || !models_.systemPulse().running())) {
      memoryDue_ = false;
      memoryRead_.request([this](std::optional<SystemStats::Memory> memory) {
        // The row shows whole percent: a figure that rounds the same is not drawn again.
        const auto percent = [](const std::optional<SystemStats::Memory>& figures) {
          if (!figures) return -1L;
          return std::lround(static_cast<double>(figures->used) /
                             static_cast<double>(std::max<std::uint64_t>(figures->total, 1)) * 100);
        };
        const bool changed = percent(memory) != percent(memory_);
        memory_ = memory;
        if (!changed) return;
        memoryArrived_ = true;
        refreshSidebar();
        memoryArrived_ = false;
      });
    }
    inputs.memory = memory_;
  }
  // Which browser the browser row opens follows the browsers that start and quit; looking costs a
  // walk of the process table, so it is looked up again at most every 10 s, on a worker. Until
  // the lookup answers the row opens the browser the window state knows.
  const auto now = models_.loop().now();
  if (!browserLooked_ || now - *browserLooked_ >= std::chrono::seconds(10)) {
    browserLooked_ = now;
    browserRead_.request([this](std::string app) {
      const bool changed = app != state_.browserApp();
      state_.setBrowserApp(std::move(app));
      if (changed) refreshSidebar();
    });
  }
  inputs.browserApp = state_.browserApp();
  if (const auto& report = models_.disk().report()) {
    Sidebar::DiskSummary summary;
    summary.totalBytes = report->totalBytes();
    for (const CleanItem& item : report->items) {
      auto& category = summary.categories[item.category];
      category.hasItems = true;
      if (item.cleanable()) category.bytes += item.bytes;
    }
    inputs.disk = summary;
  }
  if (const auto& report = models_.agents().report()) {
    Sidebar::AgentSummary agents;
    agents.problemCount = static_cast<int>(report->problemCount());
    for (Area area : allAreas) agents.problemsByArea[area] = static_cast<int>(report->problemCount(area));
    inputs.agents = agents;
  }
  sidebar_->refresh(inputs);
}

bool MainView::errorBannerShown() const {
  return !errorBanner_->isHidden();
}

bool MainView::retryShown() const {
  return errorBannerShown() && !retry_->isHidden();
}

void MainView::refresh() {
  if (pageWaits_) return;  // the page's turn refreshes the whole view
  Monitor& monitor = models_.monitor();
  refreshSidebar();
  DiskModel& disk = models_.disk();

  const auto& error = monitor.lastError();
  errorBanner_->setHidden(!error.has_value());
  if (error) errorText_->setText(Paint::text(*error));
  retry_->setHidden(monitor.snapshot().has_value());

  const MainPage& page = state_.page();
  const bool diskPage = page.kind == MainPage::Kind::disk;
  // A disk page shown with nothing to show adopts a saved report when one fits (asked once each
  // time such a page is shown, not at every sample).
  if (!diskPage) {
    savedAskedFor_.reset();
  } else if (savedAskedFor_ != page && !disk.report() && !disk.scanning()) {
    savedAskedFor_ = page;
    disk.loadSaved(std::nullopt);
  }
  diskBanner_->setHidden(!disk.error().has_value());
  if (disk.error()) diskError_->setText(Paint::text(*disk.error()));
  const std::optional<CleanCategory> category = diskPage && page.diskPage.kind == DiskPage::Kind::category
                                                    ? std::optional(page.diskPage.category)
                                                    : std::nullopt;
  const auto notice = MainViewRules::cleanupNotice(
      page, {disk.scopeNeedsRefresh(category), disk.resultsNeedRefresh(), disk.languageStale()});
  notice_->setHidden(!notice.has_value());
  if (notice) noticeText_->setText(Paint::text(*notice));
  noticeScan_->setEnabled(!disk.scanning() && !disk.cleaning());
  diskNotes_->setHidden(diskBanner_->isHidden() && notice_->isHidden());

  // A page is built in the language in force, and the overview and sensors pages are titled with
  // the machine model: either changing rebuilds them (the other pages keep running what they
  // started when the first sample names the machine).
  const bool showsModel =
      state_.page().kind == MainPage::Kind::overview || state_.page().kind == MainPage::Kind::sensors;
  std::string key = std::string(rawValue(L10n::current())) + "\n" + (showsModel ? monitor.model() : "");
  if (page_ && key == shownKey_ && !(shownPage_ == state_.page()) &&
      PageFactory::follow(*page_, shownPage_, state_.page())) {
    shownPage_ = state_.page();
  } else if (!page_ || !(shownPage_ == state_.page()) || key != shownKey_) {
    shownKey_ = key;
    showPage();
  }
  placeDiskNotes(diskPage);
  const auto& snapshot = monitor.snapshot();
  std::optional<double> hottest = snapshot ? snapshot->maximumKnownTemperature() : std::nullopt;
  const MainViewRules::Backdrop backdrop = MainViewRules::backdrop(state_.page(), hottest);
  if (backdrop_ != backdrop) {
    backdrop_ = backdrop;
    update();
  }
}

// A disk page that scrolls as a whole (Smart Scan, the space overview) carries the disk notes at
// the top of what scrolls, so its header never slides under them; on the other disk pages, whose
// header stays put, they stand above the page.
void MainView::placeDiskNotes(bool inPage) {
  auto* area = inPage ? qobject_cast<QScrollArea*>(page_) : nullptr;
  auto* into = area && area->widget() ? qobject_cast<QVBoxLayout*>(area->widget()->layout()) : nullptr;
  if (into) {
    if (diskNotes_->parentWidget() != area->widget()) into->insertWidget(0, diskNotes_);
  } else if (diskNotes_->parentWidget() != column_->parentWidget()) {
    column_->insertWidget(1, diskNotes_);  // below the monitor's error banner
  }
}

bool MainView::pageAnimating() const {
  return pageAnimation_ && pageAnimation_->state() == QAbstractAnimation::Running;
}

void MainView::showPage() {
  bool changed = page_ && !(shownPage_ == state_.page());
  if (pageAnimation_) pageAnimation_->stop();
  if (leaving_) delete leaving_.data();
  QPixmap leaving;
  QRect area;
  // The same page built again (in another language) keeps what the user typed and where its
  // lists stand.
  std::optional<PagePlace> kept;
  if (page_ && !changed) kept = PagePlace::of(*page_);
  if (page_) {
    // The picture of the page that goes fades out over the new one; the page itself goes at once,
    // so that it stops what it asked of the monitor before the next page starts.
    if (changed) {
      leaving = page_->grab();
      area = page_->geometry();
      // Where its lists stand is kept for when the user comes back to it (what was typed is not:
      // the page comes back whole).
      PagePlace place = PagePlace::of(*page_);
      place.typed.clear();
      std::erase_if(places_, [this](const auto& kept) { return kept.first == shownPage_; });
      places_.emplace_back(shownPage_, std::move(place));
    }
    placeDiskNotes(false);  // out of the page before the page goes
    column_->removeWidget(page_);
    page_->hide();
    page_->deleteLater();
  }
  shownPage_ = state_.page();
  page_ = PageFactory::make(shownPage_, models_);
  page_->setParent(column_->parentWidget());
  sliding_ = new SlidingItem(page_);
  column_->addItem(sliding_);
  column_->setStretch(column_->count() - 1, 1);
  page_->show();
  if (!kept && changed) {
    const auto back = std::find_if(places_.begin(), places_.end(),
                                   [this](const auto& place) { return place.first == shownPage_; });
    if (back != places_.end()) kept = back->second;
  }
  if (kept) kept->restore(*page_);
  // Only a change of page moves; a rebuild in another language or the first page just appears.
  if (changed) animatePageIn(leaving, area);
}

namespace {

// A picture of the page that was shown, drawn at a falling opacity while the next page comes.
class FadingPicture : public QWidget {
 public:
  FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(0, 0, picture_);
  }

 private:
  QPixmap picture_;
  qreal opacity_ = 1;
};

}  // namespace

void MainView::animatePageIn(const QPixmap& leaving, const QRect& area) {
  auto transition = MainViewRules::transition(shownPage_);
  int duration = MainViewRules::pageAnimationMs(DisplaySettings::current().reduceMotion);
  if (transition == MainViewRules::PageTransition::none || duration == 0) return;
  auto* group = new QParallelAnimationGroup(page_);
  auto* effect = new QGraphicsOpacityEffect(page_);
  effect->setOpacity(0);
  page_->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", group);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setDuration(duration);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  group->addAnimation(fade);
  if (!leaving.isNull()) {
    auto* picture = new FadingPicture(leaving, page_->parentWidget());
    picture->setGeometry(area);
    picture->show();
    picture->raise();
    leaving_ = picture;
    auto* out = new QVariantAnimation(group);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    out->setDuration(duration);
    out->setEasingCurve(QEasingCurve::InOutQuad);
    connect(out, &QVariantAnimation::valueChanged, picture,
            [picture](const QVariant& value) { picture->setOpacity(value.toDouble()); });
    group->addAnimation(out);
  }
  if (transition == MainViewRules::PageTransition::slide) {
    // Place the page where the layout puts it, then bring it in from the trailing edge.
    column_->activate();
    auto* slide = new QVariantAnimation(group);
    slide->setStartValue(page_->width() / 4);
    slide->setEndValue(0);
    slide->setDuration(duration);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    auto* item = static_cast<SlidingItem*>(sliding_);
    connect(slide, &QVariantAnimation::valueChanged, page_,
            [item](const QVariant& value) { item->setOffset(value.toInt()); });
    group->addAnimation(slide);
  }
  QWidget* page = page_;
  QPointer<QWidget> picture = leaving_;
  connect(group, &QAbstractAnimation::finished, page, [page, picture] {
    page->setGraphicsEffect(nullptr);
    if (picture) picture->deleteLater();
  });
  pageAnimation_ = group;
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainView::paintEvent(QPaintEvent* event) {
  const auto& snapshot = models_.monitor().snapshot();
  std::optional<double> hottest = snapshot ? snapshot->maximumKnownTemperature() : std::nullopt;
  const MainViewRules::Backdrop backdrop = MainViewRules::backdrop(state_.page(), hottest);
  backdropPicture_.paint(*this, event->region(), backdrop.glow, backdrop.tint);
}

}  // namespace ostrel

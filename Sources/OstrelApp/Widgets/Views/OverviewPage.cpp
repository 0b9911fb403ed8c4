/*
 * Builds the overview page once and then feeds it from three sources: the monitor's notices
 * refresh everything, while the system pulse's notices and a three-second timer refresh the gauges
 * alone. Gauge cards are kept and updated in place as long as their fixed parts match, whereas the
 * chips are made anew at each full refresh. Clicks on cards and chips set the page in the main
 * window's state, except for the gauge that scrolls down to the pulse panel.
 */
#include "OstrelApp/Widgets/Views/OverviewPage.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/ChartModel.h"
#include "OstrelApp/Models/Views/OverviewPageRules.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/RingGauge.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"
#include "OstrelApp/Widgets/Pulse/PulseCard.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Views/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Views/LineChart.h"
#include "OstrelApp/Widgets/Views/ViewParts.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QAbstractButton>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

// A tappable glass card: the whole area takes the click.
class GlassButton : public QAbstractButton {
 public:
  GlassButton(qreal radius, QWidget* parent = nullptr) : QAbstractButton(parent), radius_(radius) {
    setCursor(Qt::PointingHandCursor);
  }
  // The card is as large as the layout of labels put inside it; the constants serve only a button
  // without a layout.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 40); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(10, 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Drawn slightly transparent while pressed, and with the hover look of the glass while the
    // mouse is over it.
    if (isDown()) painter.setOpacity(0.85);
    Paint::glass(painter, QRectF(rect()), radius_,
                 ComponentStyle::glass(underMouse(), DisplaySettings::current()), false);
  }

 private:
  qreal radius_;
};

void open(const MainPage& page) {
  MainWindow::state().setPage(page);
}

}  // namespace

OverviewPage::OverviewPage(AppModels& models, QWidget* parent) : QWidget(parent), models_(models) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  gauges_ = new AdaptiveGrid(150, 12, 2);
  gauges_->setObjectName("gauges");
  column->addWidget(gauges_);
  chips_ = new AdaptiveGrid(150, 10, 2);
  chips_->setObjectName("chips");
  column->addWidget(chips_);

  pulsePanel_ = new GlassPanel(16, false);
  pulsePanel_->setObjectName("system-details");
  auto* pulseInside = new QVBoxLayout(pulsePanel_);
  pulseInside->setContentsMargins(8, 8, 8, 8);
  pulseCard_ = new PulseCard(models_, true);
  pulseInside->addWidget(pulseCard_);
  column->addWidget(pulsePanel_);

  auto* section = new GlassPanel(16, false);
  auto* inside = new QVBoxLayout(section);
  inside->setContentsMargins(16, 16, 16, 16);
  inside->setSpacing(8);
  inside->addWidget(ViewParts::label(ostrel::tr("Temperature, last 10 minutes"), 13, Palette::whiteAt(0.85),
                                     QFont::DemiBold));
  chart_ = new LineChart(110);
  chart_->setObjectName("temperatureChart");
  inside->addWidget(chart_);
  column->addWidget(section);

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { refreshGauges(); });
  // Memory and disk are read inside refreshGauges(), so the timer keeps them current even when
  // neither model reports a change.
  timer_->start(3000);
  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  pulseSubscription_ = models_.systemPulse().subscribe([this] { refreshGauges(); });
  // Comes last because it uses the grids, the pulse card and the chart made above.
  refresh();
}

// Both callbacks capture this page, so they must be withdrawn before it goes; the models are held
// by reference and are not the page's own.
OverviewPage::~OverviewPage() {
  models_.monitor().unsubscribe(subscription_);
  models_.systemPulse().unsubscribe(pulseSubscription_);
}

void OverviewPage::scrollToPulse() {
  QScrollArea* area = nullptr;
  // Climbs to the nearest enclosing scroll area. A page that is not inside one has nothing to
  // scroll, and the call does nothing.
  for (QWidget* above = parentWidget(); above != nullptr && area == nullptr; above = above->parentWidget())
    area = qobject_cast<QScrollArea*>(above);
  if (area == nullptr || area->widget() == nullptr) return;
  QScrollBar* bar = area->verticalScrollBar();
  // The panel's top in the coordinates of the scrolled content, limited to what the bar can reach:
  // a panel at 900 with a maximum of 700 scrolls to 700.
  const int target =
      std::clamp(pulsePanel_->mapTo(area->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
  const int duration = ComponentStyle::animationMs(250, DisplaySettings::current().reduceMotion);
  // A duration of zero means a direct jump without an animation.
  if (duration == 0) {
    bar->setValue(target);
    return;
  }
  // No start value is set, so the movement begins at the bar's current position. The bar owns the
  // animation, which deletes itself once it stops.
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(duration);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverviewPage::refresh() {
  const Monitor& monitor = models_.monitor();
  pulseCard_->setActive(monitor.panelVisible());
  refreshGauges();
  std::vector<QWidget*> chips;
  // Null until the monitor has a snapshot; the pointer leads into the monitor's own data and is
  // used only during this call.
  const Snapshot* snapshot = monitor.snapshot() ? &*monitor.snapshot() : nullptr;
  for (const auto& chip : OverviewPageRules::chips(snapshot)) {
    auto* button = new GlassButton(20);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(8);
    row->addWidget(ViewParts::symbol(chip.symbol, 14, chip.color));
    auto* value = ViewParts::label(chip.value, 14, Palette::white);
    ViewParts::setLabelStyle(*value, 14, Palette::white, QFont::DemiBold, true);
    row->addWidget(value);
    row->addWidget(ViewParts::label(chip.caption, 12, Palette::whiteAt(0.55)));
    row->addStretch(1);
    // Copied for the click handler, which outlives the chip of this loop.
    MainPage target = chip.target;
    connect(button, &QAbstractButton::clicked, button, [target] { open(target); });
    chips.push_back(button);
  }
  // The grid takes ownership of the new buttons and disposes of the previous ones.
  chips_->setItems(std::move(chips));
  // Without a snapshot or any chips the row is hidden, so it leaves no empty gap in the column.
  chips_->setVisible(snapshot && !OverviewPageRules::chips(snapshot).empty());
  chart_->setModel(
      ChartModel::temperatures(monitor.history(), models_.defaults().boolean(Settings::fahrenheit)));
}

void OverviewPage::refreshGauges() {
  const Monitor& monitor = models_.monitor();
  OverviewPageRules::GaugeInputs inputs;
  inputs.snapshot = monitor.snapshot() ? &*monitor.snapshot() : nullptr;
  inputs.pulse = models_.systemPulse().current();
  inputs.memory = SystemStats::memory();
  inputs.disk = SystemStats::disk();
  inputs.fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  const auto gauges = OverviewPageRules::gauges(inputs);
  // Compares just what buildGauges() fixes in a card: title, caption, colours and click action.
  // Value, text and detail are left out because they can be changed in a card that exists.
  const auto sameCard = [](const OverviewPageRules::Gauge& a, const OverviewPageRules::Gauge& b) {
    return a.title == b.title && a.caption == b.caption && a.colors == b.colors && a.action == b.action;
  };
  // Given both ends of both ranges, std::equal is also false when the numbers of gauges differ, so
  // the loop below can index both lists alike.
  if (std::equal(gauges.begin(), gauges.end(), gaugeCards_.begin(), gaugeCards_.end(),
                 [&](const auto& gauge, const GaugeCard& card) { return sameCard(gauge, card.built); })) {
    // Updating in place keeps the buttons alive, so a press under way is not lost every three
    // seconds.
    for (std::size_t i = 0; i < gauges.size(); ++i) {
      gaugeCards_[i].ring->setValue(gauges[i].value, gauges[i].text);
      gaugeCards_[i].detail->setText(Paint::text(gauges[i].detail));
      gaugeCards_[i].built = gauges[i];
    }
    return;
  }
  buildGauges(gauges);
}

void OverviewPage::buildGauges(const std::vector<OverviewPageRules::Gauge>& gauges) {
  // The stored ring and detail pointers lead into cards that setItems() is about to dispose of, so
  // they are dropped first. The list is filled again in the order of the gauges, which the index
  // in refreshGauges() relies on.
  gaugeCards_.clear();
  std::vector<QWidget*> cards;
  for (const auto& gauge : gauges) {
    auto* card = new GlassButton(18);
    card->setObjectName(Paint::text("gauge:" + gauge.title));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(10, 16, 10, 16);
    inside->setSpacing(10);
    auto* title = ViewParts::label(gauge.title, 12, Palette::whiteAt(0.7), QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    inside->addWidget(title);
    auto* ring = new RingGauge(gauge.value, gauge.text, gauge.caption, 112, gauge.colors);
    inside->addWidget(ring, 0, Qt::AlignHCenter);
    auto* detail = ViewParts::label(gauge.detail, 11, Palette::whiteAt(0.65), QFont::Normal, true);
    detail->setAlignment(Qt::AlignCenter);
    // A fixed height keeps the card's size the same whatever the length of the detail, which
    // changes with the readings.
    detail->setFixedHeight(28);
    inside->addWidget(detail);
    // The gauge is stored as built, for the comparison at the next refresh.
    gaugeCards_.push_back({gauge, ring, detail});
    switch (gauge.action) {
      case OverviewPageRules::Gauge::Action::openSensors:
        connect(card, &QAbstractButton::clicked, card, [] { open(MainPage::sensors()); });
        break;
      case OverviewPageRules::Gauge::Action::openMemory:
        connect(card, &QAbstractButton::clicked, card, [] { open(MainPage::memory()); });
        break;
      case OverviewPageRules::Gauge::Action::openDisk:
        connect(card, &QAbstractButton::clicked, card, [] { open(MainPage::disk(DiskPage::home())); });
        break;
      case OverviewPageRules::Gauge::Action::scrollToPulse:
        // The page is the context here, since the handler calls one of its methods; the other
        // handlers need only the card.
        connect(card, &QAbstractButton::clicked, this, [this] { scrollToPulse(); });
        break;
    }
    cards.push_back(card);
  }
  // Hands the cards to the grid, which becomes their parent and deletes them when the next set
  // replaces them.
  gauges_->setItems(std::move(cards));
}

}  // namespace ostrel

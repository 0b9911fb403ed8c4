/*
 * Builds the overview page once and keeps its figures current along two paths. A monitor sample
 * runs refresh(), which redraws the gauges, the chips and the chart; a pulse reading or the timer
 * runs tick(), which asks a worker for the memory and disk figures and redraws only the gauges
 * when they arrive. Both paths meet in refreshGauges(), which joins the current snapshot and pulse
 * with the figures last stored in memory_ and disk_. Gauge cards and chip views are matched to the
 * lists from OverviewPageRules by index, so those lists and the stored widgets must keep the same
 * order.
 */
#include "OstrelApp/Widgets/Monitor/OverviewPage.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/ChartModel.h"
#include "OstrelApp/Models/Views/OverviewPageRules.h"
#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/GlassButton.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/HeldBlock.h"
#include "OstrelApp/Widgets/Components/LineChart.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/RingGauge.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Pulse/PulseCard.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {

void open(PageModels& models, const MainPage& page) {
  models.mainWindow().select(page);
}

}  // namespace

OverviewPage::OverviewPage(PageModels& models, QWidget* parent)
    : QWidget(parent), models_(models), figures_(models.loop(), [] {
        // Runs on the worker, so it captures nothing and touches no widget or member; the result
        // travels back by value to the callback given to request().
        return Figures{SystemStats::memory(), SystemStats::disk()};
      }) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  gauges_ = new AdaptiveGrid(150, 12, 2);
  gauges_->setObjectName("gauges");
  column->addWidget(gauges_);
  chips_ = new AdaptiveGrid(10, 10, 2, AdaptiveGrid::Layout::naturalRow);
  chips_->setObjectName("chips");
  column->addWidget(chips_);

  // Kept as a member because scrollToPulse() needs the position of the whole panel, not just of
  // the card in it.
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

  // The four cards: what they show comes with each reading.
  std::vector<QWidget*> cards;
  // Empty inputs are enough here: only the number, order, titles and actions of the gauges matter
  // for building, and refreshGauges() writes the figures at the end of the constructor.
  OverviewPageRules::GaugeInputs none;
  for (const auto& gauge : OverviewPageRules::gauges(none)) {
    auto* card = new GlassButton(18);
    card->setObjectName(Paint::text("gauge:" + gauge.title));
    auto* content = new QVBoxLayout(card);
    content->setContentsMargins(10, 16, 10, 16);
    content->setSpacing(10);
    auto* title = ViewParts::label(gauge.title, 12, Palette::whiteAt(0.7), QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    content->addWidget(title);
    auto* ring = new RingGauge(gauge.value, gauge.text, gauge.caption, 112, gauge.colors);
    content->addWidget(ring, 0, Qt::AlignHCenter);
    auto* detail = ViewParts::label(gauge.detail, 11, Palette::whiteAt(0.65), QFont::Normal, true);
    detail->setAlignment(Qt::AlignCenter);
    // The fixed height keeps the card the same size however long the text of a later reading is.
    detail->setFixedHeight(28);
    // Its figures change at every reading: they are laid out within the card alone.
    content->addWidget(new HeldBlock(detail));
    card->setAccessibleName(Paint::text(gauge.title));
    // Stored in the order of the gauge list: refreshGauges() writes gauge i into card i.
    gaugeCards_.push_back({title, ring, detail});
    // The click is tied to the card for good, so a gauge must keep its action at its index in
    // later lists. An action without a case here would give a card that does nothing when clicked.
    switch (gauge.action) {
      case OverviewPageRules::Gauge::Action::openSensors:
        connect(card, &QAbstractButton::clicked, card, [this] { open(models_, MainPage::sensors()); });
        break;
      case OverviewPageRules::Gauge::Action::openMemory:
        connect(card, &QAbstractButton::clicked, card, [this] { open(models_, MainPage::memory()); });
        break;
      case OverviewPageRules::Gauge::Action::openDisk:
        connect(card, &QAbstractButton::clicked, card,
                [this] { open(models_, MainPage::disk(DiskPage::home())); });
        break;
      case OverviewPageRules::Gauge::Action::scrollToPulse:
        connect(card, &QAbstractButton::clicked, this, [this] { scrollToPulse(); });
        break;
    }
    cards.push_back(card);
  }
  gauges_->setItems(std::move(cards));

  timer_ = new QTimer(this);
  // Single shot: each tick() arms the next one, so a tick that returns early on a hidden page ends
  // the chain by itself.
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  pulseSubscription_ = models_.systemPulse().subscribe([this] { tick(); });
  // Shows what the monitor already has without waiting for its next sample. The memory and disk
  // figures are still empty here; the first showEvent() asks for them.
  refresh();
}

// Both callbacks capture this, so they must be gone before the page is.
OverviewPage::~OverviewPage() {
  models_.monitor().unsubscribe(subscription_);
  models_.systemPulse().unsubscribe(pulseSubscription_);
}

// Looks up the parents for the nearest scroll area and does nothing when the page stands in none.
void OverviewPage::scrollToPulse() {
  QScrollArea* area = nullptr;
  for (QWidget* above = parentWidget(); above != nullptr && area == nullptr; above = above->parentWidget())
    area = qobject_cast<QScrollArea*>(above);
  if (area == nullptr || area->widget() == nullptr) return;
  QScrollBar* bar = area->verticalScrollBar();
  // The panel's top in the coordinates of the scrolled content is the scroll value that brings it
  // to the top. It is held to the bar's range: with the panel at 900 and a maximum of 600 the page
  // goes to 600, its end.
  const int target =
      std::clamp(pulsePanel_->mapTo(area->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
  const int duration = ComponentStyle::animationMs(250, DisplaySettings::current().reduceMotion);
  // No duration means no animation, as with reduced motion: the bar jumps to the target.
  if (duration == 0) {
    bar->setValue(target);
    return;
  }
  // With no start value set, the animation starts from where the bar stands. It deletes itself at
  // the end, and as a child of the bar it goes with the bar if that is destroyed first.
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(duration);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The memory and disk figures are read, not published: the gauge row's tick reads them while the
// page is seen.
void OverviewPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt marks the widget visible before it sends this event, so the check in tick() passes and the
  // chain of ticks starts again.
  tick();
}

void OverviewPage::tick() {
  // Pulse readings arrive here for a hidden page too; they must neither start a read nor arm the
  // timer.
  if (!isVisible()) return;
  figures_.request([this](Figures figures) {
    // Stored even when empty, so a figure that could not be read replaces the older one. refresh()
    // reuses both until the next read.
    memory_ = figures.memory;
    disk_ = figures.disk;
    refreshGauges();
  });
  // While the pulse runs its readings bring the ticks; this one only stands in for a late one.
  constexpr int everyMs = 3000;
  // Starting a running timer restarts it. With a reading every 3 s the 6 s wait is put off each
  // time and never ends; when the readings stop, it ends 6 s after the last tick. Without the
  // pulse the timer itself ticks every 3 s.
  timer_->start(models_.systemPulse().running() ? 2 * everyMs : everyMs);
}

void OverviewPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

void OverviewPage::refresh() {
  pulseCard_->setActive(models_.monitor().panelVisible());
  refreshGauges();
  refreshChips();
  chart_->setModel(ChartModel::temperatures(models_.monitor().history(),
                                            models_.defaults().boolean(Settings::fahrenheit)));
}

void OverviewPage::refreshChips() {
  const Monitor& monitor = models_.monitor();
  const Snapshot* snapshot = monitor.snapshot() ? &*monitor.snapshot() : nullptr;
  const auto chips = OverviewPageRules::chips(snapshot, monitor.failsafe().has_value());
  // Chips are the same when their targets match in number and order. Their values, captions,
  // symbols and colours may differ, and the loop at the end writes those into the existing
  // buttons.
  bool same = chips.size() == chipViews_.size() &&
              std::equal(chips.begin(), chips.end(), chipViews_.begin(),
                         [](const auto& chip, const ChipView& view) { return chip.target == view.target; });
  if (!same) {
    chipViews_.clear();
    std::vector<QWidget*> buttons;
    for (const auto& chip : chips) {
      auto* button = new GlassButton(20);
      auto* row = new QHBoxLayout(button);
      row->setContentsMargins(14, 9, 14, 9);
      row->setSpacing(8);
      ChipView view{chip.target, button,     ViewParts::symbol(chip.symbol, 14, chip.color),
                    chip.symbol, chip.color, nullptr,
                    nullptr};
      row->addWidget(view.symbol);
      view.value = ViewParts::label(chip.value, 14, Palette::white);
      ViewParts::setLabelStyle(*view.value, 14, Palette::white, QFont::DemiBold, true);
      row->addWidget(view.value);
      view.caption = ViewParts::label(chip.caption, 12, Palette::whiteAt(0.55));
      row->addWidget(view.caption);
      // The click comes long after the loop and its chip list are gone, so the handler holds its
      // own copy of the target.
      MainPage target = chip.target;
      connect(button, &QAbstractButton::clicked, button, [this, target] { open(models_, target); });
      buttons.push_back(button);
      chipViews_.push_back(view);
    }
    chips_->setItems(std::move(buttons));
    chips_->setVisible(!chips.empty());
  }
  // By now chipViews_ has one view for each chip in the same order, either kept or just built, so
  // one index serves both.
  for (std::size_t i = 0; i < chips.size(); ++i) {
    ChipView& view = chipViews_[i];
    // The pixmap is drawn again only when its symbol or colour changed; the view remembers what
    // was drawn last.
    if (view.symbolName != chips[i].symbol || !(view.color == chips[i].color)) {
      view.symbolName = chips[i].symbol;
      view.color = chips[i].color;
      view.symbol->setPixmap(Paint::symbol(view.symbolName, 14, Paint::color(view.color), 2.0));
    }
    ViewParts::setFigure(*view.value, Paint::text(chips[i].value));
    view.caption->setText(Paint::text(chips[i].caption));
    view.button->setAccessibleName(Paint::text(chips[i].value + " " + chips[i].caption));
  }
}

void OverviewPage::refreshGauges() {
  const Monitor& monitor = models_.monitor();
  OverviewPageRules::GaugeInputs inputs;
  // Null until the monitor has a first sample; the rules then build the gauges without one.
  inputs.snapshot = monitor.snapshot() ? &*monitor.snapshot() : nullptr;
  inputs.pulse = models_.systemPulse().current();
  inputs.memory = memory_;
  inputs.disk = disk_;
  inputs.fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  const auto gauges = OverviewPageRules::gauges(inputs);
  // Bounded by both lists, so a gauge without a card is passed over rather than written past the
  // end.
  for (std::size_t i = 0; i < gauges.size() && i < gaugeCards_.size(); ++i) {
    gaugeCards_[i].title->setText(Paint::text(gauges[i].title));
    gaugeCards_[i].ring->setValue(gauges[i].value, gauges[i].text);
    gaugeCards_[i].ring->setCaption(gauges[i].caption);
    gaugeCards_[i].detail->setText(Paint::text(gauges[i].detail));
  }
}

}  // namespace ostrel

/*
 * Shows the monitor's state in a panel of fixed width: a header, blocks that scroll when room is
 * short, and a footer. refresh() takes a Shape, the list of which parts are needed, and rebuilds
 * the widgets only when it differs from built_; then fill() writes the figures and fit() sets the
 * height. Monitor and settings changes reach refresh() through follow(), which skips it while the
 * popover is closed, so prepareOpening() has to run before it is shown again. A limit given to
 * setRoom() counts from the next fit(), so it belongs before that call.
 */
#include "OstrelApp/Widgets/Monitor/PopoverView.h"

#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelApp/Models/Pulse/SystemPulse.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/ChartModel.h"
#include "OstrelApp/Models/Views/FansPageRules.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelApp/Models/Views/OverviewPanel.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/Components/ClampedLabel.h"
#include "OstrelApp/Widgets/Components/LineChart.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Monitor/FanRowWidget.h"
#include "OstrelApp/Widgets/Pulse/PulseCard.h"
#include "OstrelApp/Widgets/Support/LayoutNow.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Browser/BrowserInstall.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>

#include <fmt/printf.h>

namespace ostrel {

namespace {

constexpr int popoverWidth = 380;
constexpr int margin = 14;

// The height a widget's content needs at a width.
int heightAt(const QWidget& widget, int width) {
  // Qt answers -1 when the height does not depend on the width, and the size hint's height stands
  // in then. Zero is a real answer and is kept.
  const int height = widget.heightForWidth(width);
  return height >= 0 ? height : widget.sizeHint().height();
}

// The blocks between the header and the footer: as tall as their content at the popover's width,
// scrolled when the popover has less room for them.
class Middle : public QScrollArea {
 public:
  explicit Middle(int width) : width_(width) {}
  // QScrollArea's own hint is capped at a size taken from the font, which would make tall content
  // scroll even with room to spare. This one asks for the full height.
  QSize sizeHint() const override { return {width_, widget() ? heightAt(*widget(), width_) : 0}; }
  // No minimum, so that the layout can take all the missing height from the blocks and leave the
  // header and footer whole.
  QSize minimumSizeHint() const override { return {0, 0}; }

 private:
  int width_;
};

}  // namespace

int PopoverView::roomIn(const QRect& area) {
  // An area lower than its two margins gives 0 rather than a negative room.
  return std::max(0, area.height() - 2 * screenMargin);
}

// The room starts at the largest int, so sizeHint() limits nothing until setRoom() is called.
PopoverView::PopoverView(PageModels& models, bool preview, QWidget* parent)
    : QWidget(parent),
      models_(models),
      preview_(preview),
      room_(std::numeric_limits<int>::max()),
      browserRead_(models.loop(), [] { return BrowserInstall::preferredApp(); }) {
  setFixedWidth(popoverWidth);
  Paint::darkScheme(*this);
  // The backdrop covers the view with opaque colour, so nothing is painted under it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(margin, margin, margin, margin);
  column_->setSpacing(10);
  // Only fit() sizes the view: a layout fixing the size limits of the window it is would tell the
  // platform new limits at every figure.
  column_->setSizeConstraint(QLayout::SetNoConstraint);
  // The width left between the margins: 380 - 2 * 14 = 352. The height of the blocks is worked out
  // at this width.
  middle_ = new Middle(popoverWidth - 2 * margin);
  middle_->setObjectName("popoverMiddle");
  middle_->setWidgetResizable(true);
  middle_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // This widget and its layout last as long as the view; a rebuild empties blocks_ and fills it
  // again.
  auto* blocks = new QWidget;
  blocks_ = new QVBoxLayout(blocks);
  blocks_->setContentsMargins(0, 0, 0, 0);
  blocks_->setSpacing(10);
  middle_->setWidget(blocks);
  WindowPage::styleScrolling(*middle_);
  // Made once with the blocks widget as its parent, and put into the layout by build() at each
  // rebuild, so its state outlives a change of shape.
  pulseCard_ = new PulseCard(models_, false, blocks, true);
  pulseCard_->setActive(models_.monitor().panelVisible());
  subscription_ = models_.monitor().subscribe([this] { follow(); });
  defaultsToken_ = models_.defaults().observe([this] { follow(); });
  // A reading changes the pulse card's height (after the card, which subscribed first, took it).
  pulseSubscription_ = models_.systemPulse().subscribe([this] {
    if (!closedPopover()) fit();
  });
  // built_ is still empty and so differs from every shape: this first call builds all the parts.
  refresh();
}

// The three callbacks capture this and must not outlive the view.
PopoverView::~PopoverView() {
  models_.monitor().unsubscribe(subscription_);
  models_.defaults().unobserve(defaultsToken_);
  models_.systemPulse().unsubscribe(pulseSubscription_);
}

// A popup window of its own is closed when it is not visible. Inside another window the view
// counts as closed while that window is hidden. A top-level view that is not a popup never counts
// as closed and is kept up to date even unseen.
bool PopoverView::closedPopover() const {
  if (windowType() == Qt::Popup) return !isVisible();
  return window() != this && !window()->isVisible();
}

void PopoverView::follow() {
  // The pulse card holds the live pulse only while a panel is seen, also when this one closes.
  pulseCard_->setActive(models_.monitor().panelVisible());
  // Closed, the popover shows nothing: opening it brings it up to date.
  if (closedPopover()) return;
  refresh();
}

void PopoverView::refresh() {
  // The language comes first: shape() records the current one, so a change of language alone makes
  // the shape differ and every label is built again with new texts.
  L10n::apply(models_.defaults().string(Settings::language));
  pulseCard_->setActive(models_.monitor().panelVisible());
  // The card is not rebuilt with the other parts, so it has to take a new language itself.
  pulseCard_->followLanguage();
  Shape now = shape();
  // The card and the scroll area are taken out of their layouts before these are cleared, or they
  // would be cleared away with the rest.
  if (built_ != now) {
    blocks_->removeWidget(pulseCard_);  // kept: it is built once
    ViewParts::clear(blocks_);
    column_->removeWidget(middle_);  // kept with it
    ViewParts::clear(column_);
    // Set before build(), as build(), header() and panel() read built_ to decide which parts to
    // make.
    built_ = now;
    build();
  }
  // The texts go in before the size is taken, since they decide how tall the parts are.
  fill();
  fit();
}

// Only stores the limit; the view changes its height at the next fit().
void PopoverView::setRoom(int height) {
  room_ = std::max(height, 0);
}

// For use while the view is hidden. If it were visible, fit() would at once set the minimum back
// to the card's present height.
void PopoverView::prepareOpening() {
  // Each block as tall as its content again.
  pulseCard_->setMinimumHeight(0);
  refresh();
}

void PopoverView::fit() {
  // While it is open, the pulse card keeps the height it took (see the class's comment).
  if (isVisible() && pulseCard_->isVisible())
    pulseCard_->setMinimumHeight(std::max(pulseCard_->minimumHeight(), pulseCard_->height()));
  // Its parts are shown and laid out now, so that each height asked below is the new one, and
  // again at its new height: the next frame is drawn as laid out here.
  LayoutNow::settle(*this);
  // The blocks scroll when they need more than the room: their scroll bar is there from the first
  // frame, rather than at the next turn of the event loop, as Qt shows one when it is needed.
  const QSize hint = sizeHint();
  // The hint is the content's height cut to the room. Content of 700 in a room of 600 gives a hint
  // of 600, and 600 < 700 turns the scroll bar on; in a room of 800 the hint is 700 and the bar
  // stays off.
  const bool scrolls = hint.height() < layout()->totalSizeHint().height();
  middle_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  resize(width(), hint.height());
  LayoutNow::settle(*this);
}

// Holds what decides which widgets exist, and no figures. Anything that adds or removes a widget
// in build() must be recorded here, or the change would not show until something else forces a
// rebuild.
PopoverView::Shape PopoverView::shape() const {
  const Monitor& monitor = models_.monitor();
  Shape shape;
  shape.language = L10n::current();
  shape.iconHidden = monitor.iconHidden();
  shape.error = monitor.lastError().has_value();
  shape.failsafe = monitor.failsafe().has_value();
  const auto& snapshot = monitor.snapshot();
  shape.sampled = snapshot.has_value();
  // Before the first sample the remaining fields keep their defaults, and panel() shows the
  // spinner instead of the rows.
  if (!snapshot) return shape;
  shape.power = snapshot->systemPower().has_value();
  // Only the groups are used, so the unit passed is of no account and a switch to Fahrenheit does
  // not rebuild the view.
  for (const auto& group : OverviewPanel::groupRows(*snapshot, false)) shape.groups.push_back(group.group);
  for (const auto& fan : snapshot->fans) {
    auto shown = OverviewPanel::quickSwitch(fan, monitor.policies(), monitor.pendingPolicies(),
                                            monitor.policiesAvailable(), monitor.helperBusy(), monitor.settingUp(),
                                            monitor.failsafe().has_value());
    // The order of the fans and whether each has a Custom button are part of the shape; their
    // speeds are not.
    shape.fans.emplace_back(fan.id, shown.customShown);
  }
  if (snapshot->battery) {
    auto battery = OverviewPanel::batteryRow(*snapshot->battery, false);
    // Five flags in a fixed order: charge, temperature, power, health, cycles. panel() and fill()
    // go by the same positions, and an empty list means that there is no battery.
    shape.battery = {battery.charge.has_value(), battery.temperature.has_value(), battery.power.has_value(),
                     battery.health.has_value(), battery.cycles.has_value()};
  }
  return shape;
}

QSize PopoverView::sizeHint() const {
  return {width(), std::min(layout()->totalSizeHint().height(), room_)};
}

void PopoverView::openPage(const MainPage& page) {
  // Only a popup is put away. When the view is part of another window, that window stays.
  if (window()->windowType() == Qt::Popup) window()->hide();
  models_.mainWindow().show(page);
}

// Expects built_ to be set and both layouts to be empty. Parts the shape leaves out get a null
// pointer, which fill() checks before writing.
void PopoverView::build() {
  column_->addWidget(header());
  if (built_->iconHidden) {
    auto* notch = new TapLabel;
    notch->setText(Paint::text(
        ostrel::tr("The menu bar icon is hidden behind the notch. Hold ⌘ and drag other icons out of the "
                   "menu bar to make room, or open Ostrel from the Dock.")));
    notch->setWordWrap(true);
    ViewParts::setLabelStyle(*notch, 11, Palette::orange);
    notch->setObjectName("notchWarning");
    // The tap only clears the flag in the monitor. The row goes when a later refresh() finds a
    // shape without it.
    connect(notch, &TapLabel::tapped, this, [this] { models_.monitor().setIconHidden(false); });
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(ViewParts::symbol("eye.slash", 12, Palette::orange), 0, Qt::AlignTop);
    row->addWidget(notch, 1);
    blocks_->addLayout(row);
  }
  blocks_->addWidget(pulseCard_);
  blocks_->addWidget(panel());
  // The label of an earlier build went when the blocks were cleared, so the pointer must not
  // survive into a shape without an error.
  error_ = nullptr;
  if (built_->error) {
    // At most three lines, the last ending in an ellipsis where the text goes on; the whole text
    // is its tooltip.
    error_ = new ClampedLabel(3);
    error_->setObjectName("errorLine");
    ViewParts::setLabelStyle(*error_, 11, Palette::red);
    connect(error_, &TapLabel::tapped, this, [this] { models_.monitor().setLastError(std::nullopt); });
    blocks_->addWidget(error_);
  }
  column_->addWidget(middle_);
  column_->addWidget(ViewParts::divider());
  column_->addWidget(footer());
}

// Writes the current figures into the widgets of the last build and creates none. It relies on
// refresh() having brought the widgets in line with the shape first.
void PopoverView::fill() {
  const Monitor& monitor = models_.monitor();
  bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  const auto& snapshot = monitor.snapshot();
  // Stays empty without a sample or without a known temperature; the text and the colour are both
  // made from the empty value then.
  std::optional<double> hottest = snapshot ? snapshot->maximumKnownTemperature() : std::nullopt;
  headline_->setText(Paint::text(tempText(hottest, fahrenheit)));
  ViewParts::setLabelColor(*headline_, temperatureColor(hottest));
  model_->setText(Paint::text(OverviewPanel::machineLine(monitor.model())));
  if (error_) error_->setText(Paint::text(monitor.lastError().value_or("")));
  if (failsafe_)
    failsafe_->setText(Paint::text(FansPageRules::failsafeLine(fahrenheit, monitor.failsafe()).value_or("")));
  chart_->setModel(ChartModel::temperatures(monitor.history(), fahrenheit));
  // The rows below exist only once there is a sample; the headline, the error, the failsafe line
  // and the chart above are filled without one.
  if (!snapshot) return;
  // One decimal, so 12.34 is shown as 12.3 W. The label exists only when the shape had a power
  // reading, so the 0 is a mere fallback.
  if (power_) power_->setText(Paint::text(fmt::sprintf("%.1f W", snapshot->systemPower().value_or(0))));
  auto groups = OverviewPanel::groupRows(*snapshot, fahrenheit);
  // Rows and groups come from the same groupRows() order, so they are matched by index; the double
  // bound guards against lists of different length.
  for (std::size_t i = 0; i < groups.size() && i < groups_.size(); ++i) {
    groups_[i].bar->set(groups[i].fraction, groups[i].color);
    groups_[i].value->setText(Paint::text(groups[i].value));
  }
  // Fans are matched by id rather than by position, and a line whose fan has no reading in this
  // sample keeps its last figures.
  for (const FanLine& line : fans_) {
    auto fan = std::find_if(snapshot->fans.begin(), snapshot->fans.end(),
                            [&](const FanReading& reading) { return reading.id == line.id; });
    if (fan == snapshot->fans.end()) continue;
    line.row->set(*fan);
    auto shown = OverviewPanel::quickSwitch(*fan, monitor.policies(), monitor.pendingPolicies(),
                                            monitor.policiesAvailable(), monitor.helperBusy(), monitor.settingUp(),
                                            monitor.failsafe().has_value());
    line.automatic->setHighlighted(shown.autoHighlighted);
    line.max->setHighlighted(shown.maxHighlighted);
    // The Custom button is null for a fan whose shape had none.
    for (CapsuleButton* button : {line.automatic, line.max, line.custom}) {
      if (button) button->setEnabled(shown.enabled);
    }
  }
  if (snapshot->battery && batterySymbol_) {
    auto battery = OverviewPanel::batteryRow(*snapshot->battery, fahrenheit);
    batterySymbol_->setPixmap(Paint::symbol(battery.symbol, 14, Paint::color(Palette::secondary), 2.0));
    std::vector<std::optional<std::string>> texts{battery.charge, battery.temperature, battery.power,
                                                  battery.health, battery.cycles};
    // battery_ has labels only for the parts that were present, so two counters run: part over the
    // five positions, next over the labels. With charge and power but no temperature, charge goes
    // to label 0, part 1 is passed over, and power at part 2 goes to label 1.
    std::size_t next = 0;
    for (std::size_t part = 0; part < texts.size(); ++part) {
      if (!texts[part] || next >= battery_.size()) continue;
      QLabel* label = battery_[next++];
      label->setText(Paint::text(*texts[part]));
      // Part 1 is the temperature, the one text whose colour follows its value.
      if (part == 1) ViewParts::setLabelColor(*label, battery.temperatureColor);
    }
  }
}

// Makes the labels that fill() writes to later in the same refresh(), so the empty texts and the
// dash here are only placeholders.
QWidget* PopoverView::header() {
  auto* box = new QWidget;
  box->setObjectName("popoverHeader");
  // Never shorter than it is: the blocks under it give way.
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  lines->addLayout(row);
  // While the failsafe holds the fans, the header says so under the hottest temperature, where it
  // is seen however far the blocks below are scrolled.
  failsafe_ = nullptr;
  if (built_->failsafe) {
    failsafe_ = ViewParts::label("", 11, Palette::orange, QFont::Normal, true);
    failsafe_->setObjectName("failsafeLine");
    auto* hold = new QHBoxLayout;
    hold->setSpacing(6);
    hold->addWidget(ViewParts::symbol("exclamationmark.triangle.fill", 12, Palette::orange), 0, Qt::AlignTop);
    hold->addWidget(failsafe_, 1);
    lines->addLayout(hold);
  }
  headline_ = ViewParts::label("—", 30, Palette::secondary, QFont::DemiBold);
  ViewParts::setLabelStyle(*headline_, 30, Palette::secondary, QFont::DemiBold, true);
  headline_->setObjectName("headline");
  row->addWidget(headline_, 0, Qt::AlignBottom);
  auto* caption = new QVBoxLayout;
  caption->setSpacing(2);
  caption->addStretch(1);
  caption->addWidget(ViewParts::label(ostrel::tr("Hottest"), 11, Palette::secondary));
  model_ = ViewParts::label("", 10, Palette::whiteAt(0.3));
  caption->addWidget(model_);
  row->addLayout(caption);
  row->addStretch(1);
  // Cleared first for the same reason as failsafe_: without a power reading no label is made, and
  // fill() must find null.
  power_ = nullptr;
  if (built_->power) {
    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    power_ = ViewParts::label("", 20, Palette::white);
    ViewParts::setLabelStyle(*power_, 20, Palette::white, QFont::Normal, true);
    power_->setAlignment(Qt::AlignRight);
    power_->setObjectName("power");
    auto* system = ViewParts::label(ostrel::tr("System"), 11, Palette::secondary);
    system->setAlignment(Qt::AlignRight);
    block->addWidget(power_);
    block->addWidget(system);
    row->addLayout(block);
  }
  return box;
}

QWidget* PopoverView::panel() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // These lists point to widgets of the previous build and must be emptied before the new rows are
  // added, also when only the spinner is shown.
  groups_.clear();
  fans_.clear();
  battery_.clear();
  batterySymbol_ = nullptr;
  if (!built_->sampled) {
    QWidget* spinner = ViewParts::spinner(352);
    spinner->setObjectName("spinner");
    column->addWidget(spinner);
  } else {
    auto* groups = new QVBoxLayout;
    groups->setSpacing(6);
    for (SensorGroup group : built_->groups) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* name = ViewParts::label(groupName(group), 13, Palette::whiteAt(0.9));
      // Fixed widths for name and value let the bars of all rows start and end in line, and keep
      // them still when a value gets longer.
      name->setFixedWidth(70);
      auto* value = ViewParts::label("", 13, Palette::white);
      ViewParts::setLabelStyle(*value, 13, Palette::white, QFont::Normal, true);
      value->setFixedWidth(52);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto* bar = new Bar(0, Palette::green);
      row->addWidget(name);
      row->addWidget(bar, 1, Qt::AlignVCenter);
      row->addWidget(value);
      groups->addLayout(row);
      groups_.push_back({bar, value});
    }
    column->addLayout(groups);
    column->addWidget(ViewParts::divider());
    const auto& readings = models_.monitor().snapshot()->fans;
    for (const auto& [id, custom] : built_->fans) {
      // The result is used without a check for the end: the shape's fans were read from this same
      // snapshot earlier in the same refresh(). Calling build() with an older shape would break
      // that.
      auto reading = std::find_if(readings.begin(), readings.end(),
                                  [id = id](const FanReading& fan) { return fan.id == id; });
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      // The Custom pointer stays null unless the shape asks for the button.
      FanLine line{id, new FanRowWidget(*reading), nullptr, nullptr, nullptr};
      row->addWidget(line.row, 1);
      line.automatic = new CapsuleButton(Paint::text(ostrel::tr("Auto")), false);
      line.max = new CapsuleButton(Paint::text(ostrel::tr("Max")), false);
      // The click handlers run long after the loop, so each holds its own copy of the id.
      int fan = id;
      connect(line.automatic, &QAbstractButton::clicked, this,
              [this, fan] { models_.monitor().setPolicy(FanPolicy::automatic(), fan); });
      connect(line.max, &QAbstractButton::clicked, this, [this, fan] {
        // Max is stored as a fixed policy with an infinite speed instead of a figure from the
        // fan's range, so code reading the policy has to expect a value that is not finite.
        models_.monitor().setPolicy(FanPolicy::fixed(std::numeric_limits<double>::infinity()), fan);
      });
      auto* switches = new QHBoxLayout;
      switches->setSpacing(4);
      switches->addWidget(line.automatic);
      switches->addWidget(line.max);
      if (custom) {
        line.custom = new CapsuleButton(Paint::text(ostrel::tr("Custom")), true);
        // Custom sets no policy itself; it leads to the fans page.
        connect(line.custom, &QAbstractButton::clicked, this, [this] { openPage(MainPage::fans()); });
        switches->addWidget(line.custom);
      }
      row->addLayout(switches);
      column->addLayout(row);
      fans_.push_back(line);
    }
    if (!built_->battery.empty()) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      batterySymbol_ = ViewParts::symbol("battery.75", 14, Palette::secondary);
      row->addWidget(batterySymbol_);
      // One colour for each of the five positions recorded in shape(). A new battery part needs an
      // entry here, a flag there and a text in fill(), all at the same position.
      const Rgba colors[] = {Palette::white, Palette::white, Palette::white, Palette::secondary,
                             Palette::secondary};
      for (std::size_t part = 0; part < built_->battery.size(); ++part) {
        // Added before the check for a missing part, so cycles stay at the right edge even when
        // there is no health figure.
        if (part == 3) row->addStretch(1);
        if (!built_->battery[part]) continue;
        auto* label = ViewParts::label("", 11, colors[part]);
        ViewParts::setLabelStyle(*label, 11, colors[part], QFont::Normal, true);
        row->addWidget(label);
        battery_.push_back(label);
      }
      column->addLayout(row);
    }
  }
  // Made with or without a sample, since fill() gives the chart its model in both cases.
  chart_ = new LineChart(110);
  chart_->setObjectName("temperatureChart");
  column->addWidget(chart_);
  return box;
}

QWidget* PopoverView::footer() {
  auto* box = new QWidget;
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  // The preview is a picture of the footer: labels and symbols with no click handlers, so nothing
  // in it opens a page or quits.
  if (preview_) {
    row->setSpacing(12);
    auto* pill = ViewParts::label(ostrel::tr("Open Ostrel"), 12, Palette::white);
    // The wide left margin makes room for the icon, which is a child of the label outside any
    // layout and is placed by hand: it starts at 10 and is 12 in size, ending at 22, before the
    // text at 26.
    pill->setContentsMargins(26, 4, 10, 4);
    pill->setAutoFillBackground(false);
    pill->setStyleSheet("background: rgb(10,132,255); border-radius: 11px;");
    auto* icon = ViewParts::symbol("macwindow", 12, Palette::white);
    icon->setParent(pill);
    icon->move(10, 5);
    row->addWidget(pill);
    row->addStretch(1);
    for (const char* name : {"internaldrive", "stethoscope", "rectangle.stack", "gearshape", "power"}) {
      row->addWidget(ViewParts::symbol(name, 15, Palette::secondary));
    }
    return box;
  }
  row->setSpacing(6);
  auto* console = new ActionButton(Paint::text(ostrel::tr("Open Ostrel")), true);
  console->setIcon(Paint::symbolIcon("macwindow", 14, Qt::white, 2.0));
  console->setObjectName("openOstrel");
  connect(console, &QPushButton::clicked, this, [this] { openPage(MainPage::overview()); });
  row->addWidget(console);
  row->addStretch(1);
  // std::function lets the plain page openers and the browser lookup, which are different lambda
  // types, stand in one table.
  struct Shortcut {
    std::string title;
    const char* symbol;
    std::function<void()> open;
  };
  // The inner lambda holds its own copy of the page, because the parameter is gone by the time of
  // the click.
  const auto fixed = [this](MainPage page) { return [this, page] { openPage(page); }; };
  // The browser is looked up when chosen (it may have started since the popover was made), on a
  // worker: the lookup walks /proc.
  const auto browser = [this] {
    // The page opens only when the worker has answered, and a popup stays open until then because
    // openPage() is what hides it.
    browserRead_.request([this](std::string app) { openPage(MainPage::browser(std::move(app))); });
  };
  // Listed in the order in which the buttons appear. The table is local, but connect() stores a
  // copy of each function.
  const Shortcut shortcuts[] = {
      {ostrel::tr("Disk Cleanup"), "internaldrive", fixed(MainPage::disk(DiskPage::home()))},
      {ostrel::tr("AI Agent Diagnostics"), "stethoscope", fixed(MainPage::agents(SidebarEntry::home()))},
      {ostrel::tr("Browser pages"), "rectangle.stack", browser},
      {ostrel::tr("Settings"), "gearshape", fixed(MainPage::settings())},
  };
  // Captures by reference and so is only for use within this call. It adds the button to the row
  // as it makes it, so the order of calls is the order on screen.
  auto iconButton = [&](const std::string& help, const char* symbol) {
    QToolButton* button = ViewParts::iconButton(symbol, 16, Palette::secondary, help);
    button->setFixedWidth(22);
    row->addWidget(button);
    return button;
  };
  for (const auto& shortcut : shortcuts) {
    connect(iconButton(shortcut.title, shortcut.symbol), &QToolButton::clicked, this, shortcut.open);
  }
  connect(iconButton(ostrel::tr("Quit Ostrel"), "power"), &QToolButton::clicked, this,
          [] { quitApplication(); });
  return box;
}

// Paints just the region Qt asks for. Qt does not clear that region first, so the backdrop has to
// cover all of it.
void PopoverView::paintEvent(QPaintEvent* event) {
  backdrop_.paint(*this, event->region(), false, {});
}

}  // namespace ostrel

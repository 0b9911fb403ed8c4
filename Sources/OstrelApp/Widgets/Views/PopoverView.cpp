/*
 * Fills the popover's single column from the monitor's current state, throwing the old widgets
 * away instead of updating them. The constructor makes the lasting parts (column, pulse card, two
 * subscriptions) and builds once; after that each callback runs refresh(), which empties the
 * column and calls build() again. build() stacks what header(), panel() and footer() return, and
 * adding those widgets to the column gives them the popover as parent. Since the built widgets are
 * replaced so often, no member points to them, and their click handlers capture only `this` and
 * copied values.
 */
#include "OstrelApp/Widgets/Views/PopoverView.h"

#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/ChartModel.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelApp/Models/Views/OverviewPanel.h"
#include "OstrelApp/Widgets/Components/ActionButton.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/Pulse/PulseCard.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Views/FanRowWidget.h"
#include "OstrelApp/Widgets/Views/LineChart.h"
#include "OstrelApp/Widgets/Views/ViewParts.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

#include <fmt/printf.h>

namespace ostrel {

// The column and the pulse card come before the subscriptions, because refresh(), which both
// callbacks run, uses the two of them.
PopoverView::PopoverView(AppModels& models, bool preview, QWidget* parent)
    : QWidget(parent), models_(models), preview_(preview) {
  setFixedWidth(380);
  Paint::darkScheme(*this);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(14, 14, 14, 14);
  column_->setSpacing(10);
  // The popover is the card's parent from the start, so the card has an owner even while refresh()
  // has it out of the column.
  pulseCard_ = new PulseCard(models_, false, this);
  pulseCard_->setActive(models_.monitor().panelVisible());
  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  defaultsToken_ = models_.defaults().observe([this] { refresh(); });
  build();
}

// Both callbacks hold a bare `this`, so they are withdrawn here, while the members refresh() needs
// still exist.
PopoverView::~PopoverView() {
  models_.monitor().unsubscribe(subscription_);
  models_.defaults().unobserve(defaultsToken_);
}

// Takes the column down and builds it again. The pulse card's active state is read anew each time,
// so it follows the panel being shown or hidden whenever a callback arrives.
void PopoverView::refresh() {
  pulseCard_->setActive(models_.monitor().panelVisible());
  // Taking the card out of the layout neither deletes it nor changes its parent. It must happen
  // before the clear, which would otherwise find the card among the items of the column.
  column_->removeWidget(pulseCard_);
  ViewParts::clear(column_);
  build();
  // The new content can be taller or shorter than the old, for example when the error line comes
  // or goes, so the popover takes its size from sizeHint() again.
  adjustSize();
}

// QWidget's own hint does not settle how high wrapped labels get at the real width. When some
// item's height depends on its width, the layout is asked for the total at the current width: at
// 380, less the two margins of 14, texts wrap within 352.
QSize PopoverView::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  if (!layout() || !layout()->hasHeightForWidth()) return hint;
  return {width(), layout()->totalHeightForWidth(width())};
}

// Hides the window around the popover before the main window comes up. If the popover is itself
// the top-level widget, window() returns `this` and nothing is hidden here.
void PopoverView::open(const MainPage& page) {
  if (window() != this) window()->hide();
  MainWindow::show(models_, page, {});
}

// Adds the parts from top to bottom; the order of the calls is the order on screen. It expects a
// column without items, which holds in the constructor and after the clear in refresh().
void PopoverView::build() {
  // Must run before the first tr() below: the texts are translated as the widgets are made, so a
  // changed language shows only in widgets built after this call.
  L10n::apply(models_.defaults().string(Settings::language));
  Monitor& monitor = models_.monitor();
  column_->addWidget(header());
  if (monitor.iconHidden()) {
    auto* notch = new TapLabel;
    notch->setText(Paint::text(
        ostrel::tr("The menu bar icon is hidden behind the notch. Hold ⌘ and drag other icons out of the "
                   "menu bar to make room, or open Ostrel from the Dock.")));
    notch->setWordWrap(true);
    ViewParts::setLabelStyle(*notch, 11, Palette::orange);
    notch->setObjectName("notchWarning");
    // A tap only resets the monitor's flag. The row itself goes at the next build, which finds the
    // flag false and skips this block.
    connect(notch, &TapLabel::tapped, this, [this] { models_.monitor().setIconHidden(false); });
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(ViewParts::symbol("eye.slash", 12, Palette::orange), 0, Qt::AlignTop);
    row->addWidget(notch, 1);
    column_->addLayout(row);
  }
  // On a refresh this puts the same card back at its place, between the warning row, if there is
  // one, and the panel.
  column_->addWidget(pulseCard_);
  column_->addWidget(panel());
  if (const auto& error = monitor.lastError()) {
    auto* line = new TapLabel;
    line->setObjectName("errorLine");
    // At most three lines: the text is cut to the height of three lines of its font.
    line->setText(Paint::text(*error));
    line->setWordWrap(true);
    ViewParts::setLabelStyle(*line, 11, Palette::red);
    // Comes after the style, since the limit is computed from the font the label has at this
    // moment. A line spacing of 14 would give a height of 42.
    line->setMaximumHeight(line->fontMetrics().lineSpacing() * 3);
    // With the text at the top, a longer message loses its end; centred vertically, it would lose
    // its first lines too.
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(line, &TapLabel::tapped, this, [this] { models_.monitor().setLastError(std::nullopt); });
    column_->addWidget(line);
  }
  column_->addWidget(ViewParts::divider());
  column_->addWidget(footer());
}

// `hottest` is empty both before the first snapshot and when a snapshot has no known temperature,
// so the headline's text and colour are asked for with an empty value in either case.
QWidget* PopoverView::header() {
  const Monitor& monitor = models_.monitor();
  bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  const auto& snapshot = monitor.snapshot();
  std::optional<double> hottest = snapshot ? snapshot->maximumKnownTemperature() : std::nullopt;

  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* headline =
      ViewParts::label(tempText(hottest, fahrenheit), 30, temperatureColor(hottest), QFont::DemiBold);
  ViewParts::setLabelStyle(*headline, 30, temperatureColor(hottest), QFont::DemiBold, true);
  headline->setObjectName("headline");
  row->addWidget(headline, 0, Qt::AlignBottom);
  auto* caption = new QVBoxLayout;
  caption->setSpacing(2);
  // The stretch pushes the two captions down, level with the headline, which is aligned to the
  // bottom.
  caption->addStretch(1);
  caption->addWidget(ViewParts::label(ostrel::tr("Hottest"), 11, Palette::secondary));
  caption->addWidget(ViewParts::label(monitor.model(), 10, Palette::whiteAt(0.3)));
  row->addLayout(caption);
  row->addStretch(1);
  // The block is left out when there is no snapshot or the snapshot has no power reading. The test
  // is for presence, not for the amount: a reading of 0 is still shown, as "0.0 W".
  if (auto power = snapshot ? snapshot->systemPower() : std::nullopt) {
    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    auto* watts = ViewParts::label(fmt::sprintf("%.1f W", *power), 20, Palette::white);
    ViewParts::setLabelStyle(*watts, 20, Palette::white, QFont::Normal, true);
    watts->setAlignment(Qt::AlignRight);
    watts->setObjectName("power");
    auto* system = ViewParts::label(ostrel::tr("System"), 11, Palette::secondary);
    system->setAlignment(Qt::AlignRight);
    block->addWidget(watts);
    block->addWidget(system);
    row->addLayout(block);
  }
  return box;
}

// Until there is a snapshot a spinner stands in for groups, fans and battery. The chart below is
// added in both cases, as it draws on the monitor's history and not on the snapshot.
QWidget* PopoverView::panel() {
  Monitor& monitor = models_.monitor();
  bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  const auto& snapshot = monitor.snapshot();
  if (!snapshot) {
    // 352 is the popover's width of 380 less the column's margins of 14 on each side; it has to
    // change along with them.
    QWidget* spinner = ViewParts::spinner(352);
    spinner->setObjectName("spinner");
    column->addWidget(spinner);
  } else {
    auto* groups = new QVBoxLayout;
    groups->setSpacing(6);
    // Names and values have fixed widths, so the bars of all groups start and end at the same
    // place. The bar gets what is left: 352 - 70 - 52 - 2 × 8 = 214.
    for (const auto& group : OverviewPanel::groupRows(*snapshot, fahrenheit)) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* name = ViewParts::label(group.name, 13, Palette::whiteAt(0.9));
      name->setFixedWidth(70);
      auto* value = ViewParts::label(group.value, 13, Palette::white);
      ViewParts::setLabelStyle(*value, 13, Palette::white, QFont::Normal, true);
      value->setFixedWidth(52);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      row->addWidget(name);
      row->addWidget(new Bar(group.fraction, group.color), 1, Qt::AlignVCenter);
      row->addWidget(value);
      groups->addLayout(row);
    }
    column->addLayout(groups);
    column->addWidget(ViewParts::divider());
    for (const auto& fan : snapshot->fans) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(new FanRowWidget(fan), 1);
      // Highlighting and enabling are decided in one place from the policies in force, those still
      // pending and the state of the helper; the buttons below only show the result.
      auto shown = OverviewPanel::quickSwitch(fan, monitor.policies(), monitor.pendingPolicies(),
                                              monitor.policiesAvailable(), monitor.helperBusy());
      auto* automatic = new CapsuleButton(Paint::text(ostrel::tr("Auto")), shown.autoHighlighted);
      auto* max = new CapsuleButton(Paint::text(ostrel::tr("Max")), shown.maxHighlighted);
      // Copied because the handlers outlive this loop, while `fan` refers into a snapshot.
      int id = fan.id;
      connect(automatic, &QAbstractButton::clicked, this,
              [this, id] { models_.monitor().setPolicy(FanPolicy::automatic(), id); });
      // "Max" carries no speed of this fan: it is sent as a fixed policy whose value is infinity.
      connect(max, &QAbstractButton::clicked, this, [this, id] {
        models_.monitor().setPolicy(FanPolicy::fixed(std::numeric_limits<double>::infinity()), id);
      });
      auto* switches = new QHBoxLayout;
      switches->setSpacing(4);
      for (CapsuleButton* button : {automatic, max}) {
        button->setEnabled(shown.enabled);
        switches->addWidget(button);
      }
      // Unlike the two others this button sets no policy. It is always drawn highlighted, and a
      // click opens the fans page.
      if (shown.customShown) {
        auto* custom = new CapsuleButton(Paint::text(ostrel::tr("Custom")), true);
        custom->setEnabled(shown.enabled);
        connect(custom, &QAbstractButton::clicked, this, [this] { open(MainPage::fans()); });
        switches->addWidget(custom);
      }
      row->addLayout(switches);
      column->addLayout(row);
    }
    if (snapshot->battery) {
      auto battery = OverviewPanel::batteryRow(*snapshot->battery, fahrenheit);
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(ViewParts::symbol(battery.symbol, 14, Palette::secondary));
      // Adds nothing for a missing value, so no gap is left in the row. It captures by reference,
      // which is fine only because it is called within this block and never stored.
      auto add = [&](const std::optional<std::string>& text, Rgba color) {
        if (!text) return;
        auto* label = ViewParts::label(*text, 11, color);
        ViewParts::setLabelStyle(*label, 11, color, QFont::Normal, true);
        row->addWidget(label);
      };
      add(battery.charge, Palette::white);
      add(battery.temperature, battery.temperatureColor);
      add(battery.power, Palette::white);
      // What was added before the stretch stays at the left, health and cycles go to the right
      // edge.
      row->addStretch(1);
      add(battery.health, Palette::secondary);
      add(battery.cycles, Palette::secondary);
      column->addLayout(row);
    }
  }
  auto* chart = new LineChart(110);
  chart->setObjectName("temperatureChart");
  chart->setModel(ChartModel::temperatures(monitor.history(), fahrenheit));
  column->addWidget(chart);
  return box;
}

QWidget* PopoverView::footer() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  // The picture returns early, before any button is made or connected.
  if (preview_) {
    row->setSpacing(12);
    auto* pill = ViewParts::label(ostrel::tr("Open Console"), 12, Palette::white);
    pill->setContentsMargins(26, 4, 10, 4);
    pill->setAutoFillBackground(false);
    pill->setStyleSheet("background: rgb(10,132,255); border-radius: 11px;");
    auto* icon = ViewParts::symbol("macwindow", 12, Palette::white);
    // The icon lies on the pill outside any layout, placed by hand. It starts at 10 and is made
    // with size 12, so it ends at about 22, and the pill's left margin of 26 keeps the text clear
    // of it.
    icon->setParent(pill);
    icon->move(10, 5);
    row->addWidget(pill);
    row->addStretch(1);
    // The same symbols in the same order as the real footer below: the four shortcuts, then quit.
    // A change to either list needs the same change in the other.
    for (const char* name : {"internaldrive", "stethoscope", "rectangle.stack", "gearshape", "power"}) {
      row->addWidget(ViewParts::symbol(name, 15, Palette::secondary));
    }
    return box;
  }
  row->setSpacing(6);
  auto* console = new ActionButton(Paint::text(ostrel::tr("Open Console")), true);
  console->setIcon(QIcon(Paint::symbol("macwindow", 14, Qt::white, 2.0)));
  console->setObjectName("openConsole");
  connect(console, &QPushButton::clicked, this, [this] { open(MainPage::overview()); });
  row->addWidget(console);
  row->addStretch(1);
  struct Shortcut {
    std::string title;
    const char* symbol;
    MainPage page;
  };
  const Shortcut shortcuts[] = {
      {ostrel::tr("Disk Cleanup"), "internaldrive", MainPage::disk(DiskPage::home())},
      {ostrel::tr("AI Agent Diagnostics"), "stethoscope", MainPage::agents(SidebarEntry::home())},
      {ostrel::tr("Browser pages"), "rectangle.stack", MainPage::browser("Google Chrome")},
      {ostrel::tr("Settings"), "gearshape", MainPage::settings()},
  };
  // Puts the button into the row at once and returns it for connecting, so the order of the calls
  // is the order on screen. The button has no text, hence the same words serve as its tooltip and
  // as its name for screen readers.
  auto iconButton = [&](const std::string& help, const char* symbol) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(QIcon(Paint::symbol(symbol, 16, Paint::color(Palette::secondary), 2.0)));
    button->setFixedWidth(22);
    button->setToolTip(Paint::text(help));
    button->setAccessibleName(Paint::text(help));
    row->addWidget(button);
    return button;
  };
  for (const auto& shortcut : shortcuts) {
    // The array ends with this call but the button lives on, so the handler keeps its own copy of
    // the page.
    MainPage page = shortcut.page;
    connect(iconButton(shortcut.title, shortcut.symbol), &QToolButton::clicked, this,
            [this, page] { open(page); });
  }
  connect(iconButton(ostrel::tr("Quit Ostrel"), "power"), &QToolButton::clicked, this,
          [] { quitApplication(); });
  return box;
}

// Runs before the child widgets paint, so the backdrop lies under the whole content.
void PopoverView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::backdrop(painter, QRectF(rect()), false, {});
}

}  // namespace ostrel

/*
 * Shows the sensors as searchable cards, split into parts that last and parts that are replaced.
 * The constructor creates the search field, the switch, the spinner and two containers once;
 * refresh() then refills the containers, for the battery and for the cards, from the monitor's
 * snapshot. It runs at every publication and at every change of the search text, and as the field
 * is not rebuilt, typing keeps its focus and cursor. The show and hide events and the switch tell
 * the monitor whether unnamed sensors are wanted.
 */
#include "OstrelApp/Widgets/Views/SensorsPage.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/BatteryDetails.h"
#include "OstrelApp/Models/Views/SensorsPageRules.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/IconTile.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Views/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Views/ViewParts.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Builds one card without a parent; refresh() hands it to the grid. The object name carries the
// title, so a particular card can be looked up among the page's children.
QWidget* sensorCard(const SensorsPageRules::Card& card) {
  auto* panel = new GlassPanel(16, false);
  panel->setObjectName(Paint::text("card:" + card.title));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(new IconTile(card.symbol, card.color, 28));
  header->addWidget(ViewParts::label(card.title, 15, Palette::white, QFont::DemiBold));
  header->addStretch(1);
  if (card.headline) {
    auto* headline = ViewParts::label(*card.headline, 20, card.color, QFont::Bold);
    ViewParts::setLabelStyle(*headline, 20, card.color, QFont::Bold, true);
    headline->setObjectName("headline");
    header->addWidget(headline);
  }
  column->addLayout(header);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(5);
  for (const auto& row : card.rows) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* name = ViewParts::label(row.name, 12, Palette::whiteAt(0.8));
    name->setToolTip(Paint::text(row.name));
    // With the Ignored policy the name's length does not count in the layout: a long name is cut
    // off instead of widening the card, and the tooltip still gives it in full.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    // Without a key no label is added, and the name, which has the row's only stretch, takes the
    // room.
    if (!row.key.empty()) {
      auto* key = ViewParts::label(row.key, 10, Palette::whiteAt(0.5));
      QFont mono("monospace");
      mono.setPixelSize(10);
      key->setFont(mono);
      // Lets the user select a key with the mouse and copy it.
      key->setTextInteractionFlags(Qt::TextSelectableByMouse);
      line->addWidget(key);
    }
    auto* value = ViewParts::label(row.value, 12, row.color);
    ViewParts::setLabelStyle(*value, 12, row.color, QFont::Medium, true);
    // One width for all rows, with the text at the right, makes the values line up as a column.
    value->setFixedWidth(64);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(value);
    rows->addLayout(line);
  }
  column->addLayout(rows);
  return panel;
}

// Lays the label and value pairs out in two columns, filled row by row. The caller must have made
// sure that there is a battery.
QWidget* batteryDetails(const BatteryInfo& battery, bool fahrenheit) {
  auto* panel = new GlassPanel(16, false);
  panel->setObjectName("batteryDetails");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(new IconTile(BatteryDetails::symbol(battery), Palette::green, 28));
  header->addWidget(ViewParts::label(ostrel::tr("Battery"), 13, Palette::white, QFont::DemiBold));
  header->addStretch(1);
  if (battery.charging) header->addWidget(ViewParts::label(ostrel::tr("Charging"), 11, Palette::secondary));
  column->addLayout(header);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  int index = 0;
  for (const auto& [label, value] : BatteryDetails::rows(battery, fahrenheit)) {
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(6, 0, 6, 0);
    cell->addWidget(ViewParts::label(label, 11, Palette::secondary));
    cell->addStretch(1);
    auto* shown = ViewParts::label(value, 13, Palette::white);
    ViewParts::setLabelStyle(*shown, 13, Palette::white, QFont::Normal, true);
    cell->addWidget(shown);
    // The fourth pair has index 3 and goes to row 1, column 1. With five pairs the last stands
    // alone in row 2, column 0.
    grid->addLayout(cell, index / 2, index % 2);
    ++index;
  }
  // Equal stretch keeps both columns the same width, whatever the lengths of their texts.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);
  return panel;
}

}  // namespace

// Every widget that refresh() touches has to exist before its first run, which is why that call
// stands last. The handlers connected earlier do not fire in between, as nothing here changes the
// search text.
SensorsPage::SensorsPage(AppModels& models, QWidget* parent) : QWidget(parent), models_(models) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto* bar = new GlassPanel(10, false);
  auto* searchRow = new QHBoxLayout(bar);
  searchRow->setContentsMargins(12, 12, 12, 12);
  searchRow->setSpacing(8);
  searchRow->addWidget(ViewParts::symbol("magnifyingglass", 14, Palette::secondary));
  search_ = new QLineEdit;
  search_->setObjectName("search");
  search_->setFrame(false);
  search_->setPlaceholderText(Paint::text(ostrel::tr("Search sensors by name or key")));
  search_->setStyleSheet("QLineEdit { background: transparent; color: white; font-size: 13px; }");
  searchRow->addWidget(search_, 1);
  clear_ = new QToolButton;
  clear_->setAutoRaise(true);
  clear_->setIcon(QIcon(Paint::symbol("xmark.circle.fill", 14, Paint::color(Palette::secondary), 2.0)));
  clear_->setToolTip(Paint::text(ostrel::tr("Clear search")));
  clear_->setAccessibleName(Paint::text(ostrel::tr("Clear search")));
  // Clearing the field changes its text, so refresh() follows through the connection below and
  // brings all cards back.
  connect(clear_, &QToolButton::clicked, search_, &QLineEdit::clear);
  searchRow->addWidget(clear_);
  column->addWidget(bar);
  // Takes the platform's key for Find. It works while the page is visible in the active window,
  // without the field having the focus.
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, search_, [this] { search_->setFocus(Qt::ShortcutFocusReason); });
  connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });

  auto* switchRow = new QHBoxLayout;
  unnamed_ = new QCheckBox(Paint::text(ostrel::tr("Include unnamed sensors")));
  unnamed_->setObjectName("unnamedSensors");
  QPalette switchPalette = unnamed_->palette();
  switchPalette.setColor(QPalette::WindowText, Paint::color(Palette::whiteAt(0.9)));
  unnamed_->setPalette(switchPalette);
  // Set before the handler is connected, so that restoring the stored choice is not taken for a
  // click and written back.
  unnamed_->setChecked(models_.defaults().boolean(Settings::unnamedSensors));
  connect(unnamed_, &QCheckBox::toggled, this, [this](bool on) {
    Settings::store(models_.defaults(), Settings::unnamedSensors, on);
    models_.monitor().showUnnamedSensors(on);
  });
  switchRow->addWidget(unnamed_);
  switchRow->addStretch(1);
  refreshLabel_ = ViewParts::label("", 11, Palette::secondary);
  switchRow->addWidget(refreshLabel_);
  column->addLayout(switchRow);

  auto* spinnerBox = new QWidget;
  spinnerBox->setMinimumHeight(200);
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinnerLayout->addWidget(ViewParts::spinner(120), 0, Qt::AlignCenter);
  spinner_ = spinnerBox;
  column->addWidget(spinner_);
  // An empty layout that holds the battery card's place between spinner and grid, so refresh() can
  // fill or empty it without looking for the position.
  batteryBox_ = new QVBoxLayout;
  column->addLayout(batteryBox_);
  grid_ = new AdaptiveGrid(320, 14, 1, true);
  grid_->setObjectName("sensorGrid");
  column->addWidget(grid_);

  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  // Shows what the monitor already has instead of waiting for the next publication; with no
  // snapshot yet, that is the spinner.
  refresh();
}

// The subscription goes first, so no publication can reach a page being taken apart. A page
// destroyed while visible must switch the sensors off here, because the hiding done by QWidget's
// destructor no longer arrives at this class's hideEvent().
SensorsPage::~SensorsPage() {
  models_.monitor().unsubscribe(subscription_);
  // A hidden page already switched them off; saying it again now could undo the page shown since.
  if (isVisible()) models_.monitor().showUnnamedSensors(false);
}

// Takes the choice from the checkbox, which the constructor set from the stored setting and the
// user may have changed since.
void SensorsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  models_.monitor().showUnnamedSensors(unnamed_->isChecked());
}

// Only the monitor is told. The checkbox and the stored setting keep their state, so the next show
// brings the unnamed sensors back if they were on.
void SensorsPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  models_.monitor().showUnnamedSensors(false);
}

// The unit and the interval are read from the settings at each run, but the page does not observe
// them: a change there appears with the next publication or search edit.
void SensorsPage::refresh() {
  const Monitor& monitor = models_.monitor();
  bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  std::string query = search_->text().toStdString();
  clear_->setVisible(SensorsPageRules::showsClearButton(query));
  refreshLabel_->setText(
      Paint::text(SensorsPageRules::refreshLabel(models_.defaults().number(Settings::interval))));

  const auto& snapshot = monitor.snapshot();
  spinner_->setVisible(!snapshot);
  ViewParts::clear(batteryBox_);
  // The clear above removed the card this pointed to; batteryCard() must return null until a new
  // one is made.
  battery_ = nullptr;
  std::vector<QWidget*> cards;
  if (snapshot) {
    // The rule may answer yes only for a snapshot that has a battery, since the next line uses it
    // without a further check.
    if (SensorsPageRules::showsBattery(*snapshot, query)) {
      battery_ = batteryDetails(*snapshot->battery, fahrenheit);
      batteryBox_->addWidget(battery_);
    }
    for (const auto& card : SensorsPageRules::cards(*snapshot, query, fahrenheit))
      cards.push_back(sensorCard(card));
    // Asked separately from the list of cards, whose length alone does not decide it. The notice
    // is added as one more grid item, so the next refresh replaces it like any card.
    if (!SensorsPageRules::anythingMatches(*snapshot, query)) {
      auto* empty = new GlassPanel(16, false);
      empty->setObjectName("noMatch");
      auto* row = new QHBoxLayout(empty);
      row->setContentsMargins(20, 20, 20, 20);
      row->addWidget(ViewParts::symbol("magnifyingglass", 14, Palette::secondary));
      row->addWidget(ViewParts::label(ostrel::tr("No matching sensors"), 13, Palette::secondary));
      row->addStretch(1);
      cards.push_back(empty);
    }
  }
  // Runs without a snapshot too: the list is then empty, and no cards of an earlier one stay
  // beside the spinner.
  grid_->setItems(std::move(cards));
}

}  // namespace ostrel

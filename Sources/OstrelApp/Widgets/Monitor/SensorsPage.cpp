/*
 * Builds the page's fixed widgets once, then sends both monitor notifications and edits of the
 * search text through refresh(). That method asks SensorsPageRules which cards match and compares
 * them with cards_, the record of what was last built. If the structure is the same, it only
 * writes texts and colours into the kept labels; otherwise it builds the cards anew and hands them
 * to the grid. The battery card is kept apart in its own box. Showing and hiding the page tells
 * the monitor whether unnamed sensors are wanted.
 */
#include "OstrelApp/Widgets/Monitor/SensorsPage.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/BatteryDetails.h"
#include "OstrelApp/Models/Views/SensorsPageRules.h"
#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/IconTile.h"
#include "OstrelApp/Widgets/Components/PageModels.h"
#include "OstrelApp/Widgets/Components/SwitchControl.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

// Fills view.rows and view.values once per row in the same order, since refresh() later finds the
// label of row r as values[r].
SensorsPage::CardView SensorsPage::buildCard(const SensorsPageRules::Card& card) {
  CardView view;
  view.title = card.title;
  auto* panel = new GlassPanel(16, false);
  view.panel = panel;
  panel->setObjectName(Paint::text("card:" + card.title));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  view.tile = new IconTile(card.symbol, card.color, 28);
  header->addWidget(view.tile);
  header->addWidget(ViewParts::label(card.title, 15, Palette::white, QFont::DemiBold));
  header->addStretch(1);
  if (card.headline) {
    view.headline = ViewParts::label(*card.headline, 20, card.color, QFont::Bold);
    ViewParts::setLabelStyle(*view.headline, 20, card.color, QFont::Bold, true);
    view.headline->setObjectName("headline");
    header->addWidget(view.headline);
  }
  column->addLayout(header);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(5);
  for (const auto& row : card.rows) {
    view.rows.emplace_back(row.name, row.key);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* name = ViewParts::label(row.name, 12, Palette::whiteAt(0.8));
    name->setToolTip(Paint::text(row.name));
    name->setAccessibleName(Paint::text(row.name));
    // Ignored takes the text's length out of the width calculation, so a long name is cut at the
    // space left over instead of widening the card; the tooltip still gives it in full.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    // A row without a key gets no key label, but its empty key is still recorded in view.rows, so
    // the comparison in refresh() notices a key that comes or goes.
    if (!row.key.empty()) {
      auto* key = ViewParts::label(row.key, 10, Palette::whiteAt(0.5));
      QFont mono("monospace");
      mono.setPixelSize(10);
      key->setFont(mono);
      key->setTextInteractionFlags(Qt::TextSelectableByMouse);
      key->setObjectName("key");
      line->addWidget(key);
    }
    auto* value = ViewParts::label(row.value, 12, row.color);
    ViewParts::setLabelStyle(*value, 12, row.color, QFont::Medium, true);
    value->setFixedWidth(64);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(value);
    view.values.push_back(value);
    rows->addLayout(line);
  }
  column->addLayout(rows);
  return view;
}

void SensorsPage::buildBattery(bool charging) {
  battery_ = {};
  auto* panel = new GlassPanel(16, false);
  panel->setObjectName("batteryDetails");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  battery_.tile = new IconTile("battery.75", Palette::green, 28);
  header->addWidget(battery_.tile);
  header->addWidget(ViewParts::label(ostrel::tr("Battery"), 13, Palette::white, QFont::DemiBold));
  header->addStretch(1);
  battery_.charging = ViewParts::label(ostrel::tr("Charging"), 11, Palette::secondary);
  battery_.charging->setVisible(charging);
  header->addWidget(battery_.charging);
  column->addLayout(header);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  int index = 0;
  // The empty BatteryInfo serves to get the row labels and their number; its values are
  // overwritten in the same refresh(). That works by index, so the rows for a real battery must
  // come in this same order.
  for (const auto& [label, value] : BatteryDetails::rows(BatteryInfo{}, false)) {
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(6, 0, 6, 0);
    cell->addWidget(ViewParts::label(label, 11, Palette::secondary));
    cell->addStretch(1);
    auto* shown = ViewParts::label(value, 13, Palette::white);
    ViewParts::setLabelStyle(*shown, 13, Palette::white, QFont::Normal, true);
    cell->addWidget(shown);
    battery_.values.push_back(shown);
    // Two cells to a line: index 3 lands in row 1, column 1.
    grid->addLayout(cell, index / 2, index % 2);
    ++index;
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);
  battery_.panel = panel;
  batteryBox_->addWidget(panel);
}

SensorsPage::SensorsPage(PageModels& models, QWidget* parent) : QWidget(parent), models_(models) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  searchBar_ = new GlassPanel(10, false);
  auto* searchRow = new QHBoxLayout(searchBar_);
  searchRow->setContentsMargins(12, 12, 12, 12);
  searchRow->setSpacing(8);
  searchRow->addWidget(ViewParts::symbol("magnifyingglass", 14, Palette::secondary));
  search_ = new QLineEdit;
  search_->setObjectName("search");
  search_->setFrame(false);
  search_->setPlaceholderText(Paint::text(ostrel::tr("Search sensors by name or key")));
  search_->setAccessibleName(Paint::text(ostrel::tr("Search sensors by name or key")));
  search_->setStyleSheet("QLineEdit { background: transparent; color: white; font-size: 13px; }");
  // The field has the focus but the panel around it draws the ring, so eventFilter() passes the
  // field's focus changes on to the panel.
  search_->installEventFilter(this);
  ViewParts::clearOnEscape(*search_);
  searchRow->addWidget(search_, 1);
  clear_ = ViewParts::iconButton("xmark.circle.fill", 14, Palette::secondary, ostrel::tr("Clear search"));
  // A click clears the field and leaves the typing there; the keyboard clears with Escape.
  clear_->setFocusPolicy(Qt::NoFocus);
  connect(clear_, &QToolButton::clicked, search_, [this] {
    search_->clear();
    search_->setFocus(Qt::OtherFocusReason);
  });
  searchRow->addWidget(clear_);
  column->addWidget(searchBar_);
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, search_, [this] { search_->setFocus(Qt::ShortcutFocusReason); });
  connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });

  auto* switchRow = new QHBoxLayout;
  unnamed_ = new SwitchControl(Paint::text(ostrel::tr("Include unnamed sensors")));
  unnamed_->setObjectName("unnamedSensors");
  // Set before the connection below, so that restoring the stored choice neither stores it again
  // nor reaches the monitor while the page is not yet shown.
  unnamed_->setChecked(models_.defaults().boolean(Settings::unnamedSensors));
  connect(unnamed_, &QAbstractButton::toggled, this, [this](bool on) {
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
  batteryBox_ = new QVBoxLayout;
  column->addLayout(batteryBox_);
  grid_ = new AdaptiveGrid(320, 14, 1, AdaptiveGrid::Layout::adaptive);
  grid_->setObjectName("sensorGrid");
  column->addWidget(grid_);

  // Comes last because refresh() uses the widgets made above. The direct call fills the page from
  // the snapshot the monitor may already have, rather than waiting for the next notification.
  subscription_ = models_.monitor().subscribe([this] { refresh(); });
  refresh();
}

SensorsPage::~SensorsPage() {
  // The callback captures this page, so it has to be gone before the page is.
  models_.monitor().unsubscribe(subscription_);
  // A hidden page already switched them off; saying it again now could undo the page shown since.
  if (isVisible()) models_.monitor().showUnnamedSensors(false);
}

void SensorsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  models_.monitor().showUnnamedSensors(unnamed_->isChecked());
}

void SensorsPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  models_.monitor().showUnnamedSensors(false);
}

bool SensorsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_) {
    if (event->type() == QEvent::FocusIn) searchBar_->setFocusRing(true);
    if (event->type() == QEvent::FocusOut) searchBar_->setFocusRing(false);
  }
  return QWidget::eventFilter(watched, event);
}

void SensorsPage::refresh() {
  const Monitor& monitor = models_.monitor();
  bool fahrenheit = models_.defaults().boolean(Settings::fahrenheit);
  std::string query = search_->text().toStdString();
  clear_->setVisible(SensorsPageRules::showsClearButton(query));
  refreshLabel_->setText(
      Paint::text(SensorsPageRules::refreshLabel(models_.defaults().number(Settings::interval))));

  const auto& snapshot = monitor.snapshot();
  // The spinner stands for a sample on its way; with no sampler to make one, the banner says why.
  spinner_->setVisible(!snapshot && !monitor.samplerProblem());
  std::vector<SensorsPageRules::Card> cards;
  bool batteryShown = false;
  bool noMatch = false;
  // Without a snapshot the list stays empty and both flags false, which takes down the battery
  // card and leaves the grid empty with no notice.
  if (snapshot) {
    cards = SensorsPageRules::cards(*snapshot, query, fahrenheit);
    batteryShown = SensorsPageRules::showsBattery(*snapshot, query);
    noMatch = !SensorsPageRules::anythingMatches(*snapshot, query);
  }

  // The battery's card: built when it appears, filled at every sample.
  if (batteryShown != (battery_.panel != nullptr)) {
    // Runs only when the card's presence has to change. The pointers in battery_ are reset along
    // with the box, as they would otherwise refer to widgets that are no longer in it.
    ViewParts::clear(batteryBox_);
    battery_ = {};
    if (batteryShown) buildBattery(snapshot->battery->charging);
  }
  // After the block above, a panel exists exactly when batteryShown is true, so the snapshot is
  // there too. Reading its battery relies on showsBattery() being true only when there is one.
  if (battery_.panel) {
    const BatteryInfo& battery = *snapshot->battery;
    battery_.tile->set(BatteryDetails::symbol(battery), Palette::green);
    battery_.charging->setVisible(battery.charging);
    auto rows = BatteryDetails::rows(battery, fahrenheit);
    for (std::size_t i = 0; i < rows.size() && i < battery_.values.size(); ++i)
      battery_.values[i]->setText(Paint::text(rows[i].second));
  }

  // The cards: built again only when what they list changes.
  bool same = built_ && noMatch == noMatch_ && cards.size() == cards_.size();
  // Titles, names, keys, their order and the presence of a headline count; values and colours do
  // not. A reading that goes from 41 to 42 keeps the cards, while one more row rebuilds them all.
  // Sizes are compared before any index is used.
  for (std::size_t i = 0; same && i < cards.size(); ++i) {
    same = cards[i].title == cards_[i].title && cards[i].rows.size() == cards_[i].rows.size() &&
           (cards[i].headline.has_value() == (cards_[i].headline != nullptr));
    for (std::size_t r = 0; same && r < cards[i].rows.size(); ++r)
      same = cards[i].rows[r].name == cards_[i].rows[r].first &&
             cards[i].rows[r].key == cards_[i].rows[r].second;
  }
  if (!same) {
    // With built_ false the first pass always gets here, even with no cards, where 0 == 0 would
    // look unchanged.
    built_ = true;
    // Needed beside the card count: waiting for the first snapshot and a search without a match
    // can both give zero cards, but only the second shows the notice.
    noMatch_ = noMatch;
    cards_.clear();
    std::vector<QWidget*> widgets;
    for (const auto& card : cards) {
      cards_.push_back(buildCard(card));
      widgets.push_back(cards_.back().panel);
    }
    // The notice stays out of cards_, as it has no values to update; noMatch_ alone records that
    // it is there.
    if (noMatch) {
      auto* empty = new GlassPanel(16, false);
      empty->setObjectName("noMatch");
      auto* row = new QHBoxLayout(empty);
      row->setContentsMargins(20, 20, 20, 20);
      row->addWidget(ViewParts::symbol("magnifyingglass", 14, Palette::secondary));
      row->addWidget(ViewParts::label(ostrel::tr("No matching sensors"), 13, Palette::secondary));
      row->addStretch(1);
      widgets.push_back(empty);
    }
    grid_->setItems(std::move(widgets));
    // New cards already carry this sample's values, so the update below is skipped.
    return;
  }
  for (std::size_t i = 0; i < cards.size(); ++i) {
    CardView& view = cards_[i];
    view.tile->set(cards[i].symbol, cards[i].color);
    // A headline label exists exactly when the new card has a headline, as the comparison made
    // sure, so the optional can be read.
    if (view.headline) {
      view.headline->setText(Paint::text(*cards[i].headline));
      ViewParts::setLabelColor(*view.headline, cards[i].color);
    }
    for (std::size_t r = 0; r < cards[i].rows.size(); ++r) {
      view.values[r]->setText(Paint::text(cards[i].rows[r].value));
      ViewParts::setLabelColor(*view.values[r], cards[i].rows[r].color);
    }
  }
}

}  // namespace ostrel

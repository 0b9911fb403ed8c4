/*
 * Lays out one area's diagnostics: a lasting header with a search field, and lists below it that
 * are thrown away and built again. The constructor makes the header and the empty holders, then
 * subscribes to the scanner. Scanner changes, typing in the search and the healthy toggle all end
 * in rebuildLists(), which asks DiagnosticsRules for the content that fits the report, the area
 * and the search text and turns it into cards. The bulk repair goes from its button through a
 * confirmation to the scanner.
 */
#include "OstrelApp/Widgets/Agents/AreaPage.h"

#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Models/Agents/AgentStyle.h"
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"
#include "OstrelApp/Models/Views/TextSearch.h"
#include "OstrelApp/Widgets/Agents/AgentActivity.h"
#include "OstrelApp/Widgets/Agents/DiagnosticScanControl.h"
#include "OstrelApp/Widgets/Agents/ProblemCard.h"
#include "OstrelApp/Widgets/Components/ConfirmAction.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/IconTile.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Components/WindowPage.h"
#include "OstrelApp/Widgets/Components/WrapRow.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// Builds the card for one entry of content.general. The severity picks both glyph and color;
// whatever is neither an error nor a warning gets the info glyph. The caller puts the returned
// panel into a layout, which gives it its parent.
QWidget* findingCard(const Finding& finding) {
  auto* panel = new GlassPanel(16, false);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(8);
  const char* glyph = finding.severity == Severity::error     ? "xmark.octagon"
                      : finding.severity == Severity::warning ? "exclamationmark.triangle"
                                                              : "info.circle";
  const Rgba color = DiagnosticsRules::severityColor(finding.severity);
  auto* title = new QHBoxLayout;
  title->setSpacing(6);
  title->addWidget(ViewParts::symbol(glyph, 15, color));
  title->addWidget(ViewParts::label(finding.subject, 15, color, QFont::DemiBold), 1);
  column->addLayout(title);
  // Appends a line the mouse can select. The order of the calls is the order on the card: the
  // message, then the fix and the source where the finding has them.
  const auto selectable = [&](const std::string& text, int size, Rgba tone) {
    auto* label = ViewParts::label(text, size, tone, QFont::Normal, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);
  };
  selectable(finding.message, 13, Palette::white);
  if (finding.fix) selectable(*finding.fix, 12, Palette::secondary);
  if (finding.source) selectable(*finding.source, 11, Palette::secondary);
  return panel;
}

}  // namespace

AreaPage::AreaPage(AgentScanner& scanner, Area area, QWidget* parent)
    : QScrollArea(parent), scanner_(scanner), area_(area) {
  auto* page = new QWidget;
  // rawValue() gives text with a length, so the size is passed along and no closing zero is relied
  // on.
  page->setObjectName(QString("area-") +
                      QString::fromUtf8(rawValue(area).data(), static_cast<int>(rawValue(area).size())));
  page->setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(36, 48, 36, 36);
  auto* holder = new QWidget;
  // Caps the column: in a wider window the cards and text lines stop growing at 880 pixels.
  holder->setMaximumWidth(880);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  outer->addWidget(holder);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  auto* title = ViewParts::label(AgentStyle::title(area), 28, Palette::white, QFont::Bold, true);
  texts->addWidget(title);
  texts->addWidget(
      ViewParts::label(AgentStyle::explanation(area), 14, Palette::whiteAt(0.6), QFont::Normal, true));
  auto* trailingBox = new QWidget;
  auto* trailing = new QVBoxLayout(trailingBox);
  trailing->setContentsMargins(0, 0, 0, 0);
  trailing->setSpacing(10);
  // Stays in the header for good, while the button inside it comes and goes with each rebuild.
  fixHolder_ = new QWidget;
  auto* fixRow = new QHBoxLayout(fixHolder_);
  fixRow->setContentsMargins(0, 0, 0, 0);
  trailing->addWidget(fixHolder_, 0, Qt::AlignRight);
  auto* field = new QWidget;
  field->setFixedWidth(170);
  field->setObjectName("searchCapsule");
  field->setStyleSheet("#searchCapsule { background: rgba(255,255,255,0.08); border-radius: 14px; }");
  auto* fieldRow = new QHBoxLayout(field);
  fieldRow->setContentsMargins(10, 6, 10, 6);
  fieldRow->setSpacing(6);
  fieldRow->addWidget(ViewParts::symbol("magnifyingglass", 12, Palette::whiteAt(0.5)));
  search_ = new QLineEdit;
  search_->setObjectName("search");
  search_->setFrame(false);
  search_->setPlaceholderText(Paint::text(ostrel::tr("Search")));
  search_->setAccessibleName(Paint::text(ostrel::tr("Search")));
  search_->setStyleSheet("QLineEdit { background: transparent; color: white; }");
  ViewParts::clearOnEscape(*search_);
  fieldRow->addWidget(search_, 1);
  clear_ = new QToolButton;
  clear_->setAutoRaise(true);
  clear_->setIcon(Paint::symbolIcon("xmark.circle.fill", 12, Paint::color(Palette::whiteAt(0.5))));
  clear_->setToolTip(Paint::text(ostrel::tr("Clear search")));
  clear_->setAccessibleName(Paint::text(ostrel::tr("Clear search")));
  // Starts hidden to match the empty search field; textChanged shows it with the first character.
  clear_->hide();
  fieldRow->addWidget(clear_);
  trailing->addWidget(field, 0, Qt::AlignRight);
  // The fix button and the search stand beside the title while it has room there on one line.
  constexpr int icon = 72, spacing = 18;
  column->addWidget(new WrapRow(new IconTile(AgentStyle::symbol(area), AgentStyle::tint(area), icon), texts,
                                trailingBox, QMargins(), spacing, [title, trailingBox] {
                                  // The width the header needs to stay on one line: the tile, a
                                  // gap on each side of the title, the title and the trailing box.
                                  // A title of 200 and a box of 170 need 72 + 2 * 18 + 200 + 170 =
                                  // 478. It is a function, not a fixed number, because the box's
                                  // width can change with the fix button.
                                  return icon + 2 * spacing +
                                         title->fontMetrics().horizontalAdvance(title->text()) +
                                         trailingBox->sizeHint().width();
                                }));
  column->addSpacing(8);

  // Command-F focuses the search, unless a sheet is attached to the window.
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  connect(find, &QShortcut::activated, this, [this] {
    // The window is looked up at the key press, not when the page is made. A dialog among its
    // children counts only while visible, so a closed one that still exists does not block the
    // search.
    for (auto* dialog : window()->findChildren<QDialog*>()) {
      if (dialog->isVisible()) return;
    }
    search_->setFocus();
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    rebuildLists();
  });
  // Clearing the field emits textChanged, which in turn hides this button and rebuilds the lists.
  connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });

  column->addWidget(new DiagnosticScanControl(scanner_));
  auto* listsHolder = new QWidget;
  lists_ = new QVBoxLayout(listsHolder);
  lists_->setContentsMargins(0, 0, 0, 0);
  lists_->setSpacing(16);
  column->addWidget(listsHolder);
  column->addStretch(1);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(page);
  WindowPage::styleScrolling(*this);
  // Comes after the header and the holders exist, since a refresh reads search_ and fills
  // fixHolder_ and lists_. The returned number is what the destructor needs to unsubscribe.
  subscription_ = scanner_.subscribe([this] { refresh(); });
  // Fills the page for the state the scanner is in now, without waiting for its next change.
  refresh();
}

AreaPage::~AreaPage() {
  // The subscribed callback holds a plain pointer to this page, so it has to be gone before the
  // page is.
  scanner_.unsubscribe(subscription_);
}

void AreaPage::refresh() {
  rebuildLists();
}

void AreaPage::setHealthyShown(bool shown) {
  // Kept in a member because the rebuild makes the toggle button and its rows anew, and they could
  // not remember it.
  showHealthy_ = shown;
  rebuildLists();
}

// Replaces the fix button and the lists with ones for the current report and search text. Nothing
// is updated in place, so problem cards and the activity panel start collapsed again after a
// rebuild, while showHealthy_ carries over. The order of the additions is the order on the page:
// activity, empty state, general findings, problems, healthy list.
void AreaPage::rebuildLists() {
  const std::string search = search_->text().toStdString();
  const auto content = DiagnosticsRules::areaContent(scanner_.report(), area_, search);

  ViewParts::clear(fixHolder_->layout());
  // Reset together with the layout's contents, so fixButton() gives null while the page has fewer
  // than two fixes.
  fix_ = nullptr;
  // A single fix gets no button up here; with three of them the English label reads "Fix 3".
  if (content.fixes.size() >= 2) {
    fix_ = new PillButton(Paint::text(ostrel::tr("Fix %1$@", std::to_string(content.fixes.size()))), true,
                          AgentStyle::actionBlue);
    fix_->setObjectName("fixArea");
    fix_->setEnabled(!scanner_.busy());
    // Both callbacks carry a copy, so the fixes the user confirms are the ones performed, even if
    // the lists are rebuilt while the confirmation is open.
    const auto fixes = content.fixes;
    connect(fix_, &QAbstractButton::clicked, this, [this, fixes] {
      presentConfirmation(this, DiagnosticsRules::areaFixes(fixes),
                          [this, fixes] { scanner_.performAll(fixes); });
    });
    fixHolder_->layout()->addWidget(fix_);
  }

  ViewParts::clear(lists_);
  // Each rebuild makes a new panel, which is how a repair that has joined the history since the
  // last one gets its row.
  if (!scanner_.history().empty()) lists_->addWidget(new AgentActivity(scanner_));
  // The rules decide this from the content as a whole. The panel does not end the method: whatever
  // the content holds is still added below it.
  if (DiagnosticsRules::showsEmptyState(content)) {
    const auto state = DiagnosticsRules::emptyState(scanner_, area_, content, search);
    auto* panel = new GlassPanel(16, false);
    panel->setObjectName("emptyState");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(10);
    row->addWidget(ViewParts::symbol(state.symbol, 20, state.color));
    auto* text = ViewParts::label(state.text, 15, Palette::whiteAt(0.85), QFont::Medium, true);
    text->setObjectName("emptyText");
    row->addWidget(text, 1);
    lists_->addWidget(panel);
  }
  for (const auto& finding : content.general) lists_->addWidget(findingCard(finding));
  for (const auto& item : content.problems) {
    auto* card = new ProblemCard(scanner_, item);
    card->setObjectName(QString::fromStdString("problem:" + item.id));
    lists_->addWidget(card);
  }
  if (!content.healthy.empty()) {
    auto* panel = new GlassPanel(16, false);
    panel->setObjectName("healthy");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // trCount() picks the wording by number: one item reads "1 more is fine", four read "4 more
    // are fine". The triangle after it follows showHealthy_, pointing up while the list is kept
    // open.
    auto* toggle = new QPushButton(Paint::text(ostrel::trCount(static_cast<long long>(content.healthy.size()),
                                                               "%1$@ more is fine", "%1$@ more are fine") +
                                               (showHealthy_ ? "  \u25B4" : "  \u25BE")));
    toggle->setObjectName("healthyToggle");
    toggle->setFlat(true);
    toggle->setIcon(Paint::symbolIcon("checkmark.circle.fill", 14, Paint::color(Palette::green)));
    toggle->setStyleSheet(
        "QPushButton { color: white; font-size: 14px; font-weight: 600; border: none; "
        "text-align: left; padding: 16px; }");
    connect(toggle, &QPushButton::clicked, this, [this] { setHealthyShown(!showHealthy_); });
    column->addWidget(toggle);
    // A search opens the list without touching showHealthy_, so a list that was folded folds back
    // once the field is empty. The text is trimmed first: three spaces do not count as a search.
    if (showHealthy_ || !TextSearch::trimmed(search).empty()) {
      for (const auto& item : content.healthy) {
        column->addWidget(ViewParts::divider(0.06));
        auto* row = new HealthyRow(scanner_, item);
        // These side margins belong to the row widget and add to the 10 pixels its own layout
        // keeps above and below.
        row->setContentsMargins(16, 0, 16, 0);
        column->addWidget(row);
      }
    }
    lists_->addSpacing(6);
    lists_->addWidget(panel);
  }
}

}  // namespace ostrel

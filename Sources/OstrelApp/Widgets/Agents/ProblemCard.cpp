/*
 * Builds the widgets for single diagnostic items: a card with findings and actions for a problem,
 * a quiet row for a healthy item, and shared helpers for tags, shortened text and the action menu.
 * Both widgets are filled once from the item and the scanner's state at that moment and do not
 * subscribe, so their owner replaces them when something changes. Actions pass through
 * ConfirmAction before they reach scanner.perform(). The button for the item's source arrives
 * later, once a worker has looked at the path.
 */
#include "OstrelApp/Widgets/Agents/ProblemCard.h"

#include "AgentCore/Agents/AgentHome.h"
#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Models/Agents/AgentStyle.h"
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"
#include "OstrelApp/Widgets/Components/ConfirmAction.h"
#include "OstrelApp/Widgets/Components/ElidedLabel.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Components/PillButton.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace ostrel {
namespace {

// Makes the small pill with an agent's name. The opacity is for the text and the fill for the
// background, both from 0 to 1: a fill of 0.1 gives rgba(255,255,255,0.1).
QLabel* tag(const std::string& agent, double opacity, double fill) {
  auto* label = ViewParts::label(agent, 10, Palette::whiteAt(opacity), QFont::DemiBold);
  label->setContentsMargins(6, 1, 6, 1);
  label->setStyleSheet(QString("background: rgba(255,255,255,%1); border-radius: 7px;").arg(fill));
  return label;
}

// A one-line text that gives way to its row: shortened with an ellipsis where the row is too
// narrow for it (a hook's command as its title, a long path), its whole text the tooltip.
QLabel* elided(const std::string& text, int size, Rgba color, QFont::Weight weight, bool mono) {
  // Monospace text is cut in the middle, which keeps both ends of a path, its start and its file
  // name. Other text loses its end.
  auto* label = new ElidedLabel(mono ? Qt::ElideMiddle : Qt::ElideRight);
  ViewParts::setLabelStyle(*label, size, color, weight);
  label->setText(Paint::text(text));
  if (mono) {
    QFont font = label->font();
    font.setFamily("monospace");
    label->setFont(font);
  }
  label->setToolTip(Paint::text(text));
  label->setObjectName("elided");
  return label;
}

}  // namespace

// Makes the button whose menu lists the given actions in their order. The caller places the
// button. The host is the widget the confirmation is presented for, and its destruction cuts the
// menu's connections. The scanner is held by reference and must outlive the menu.
QToolButton* actionMenu(AgentScanner& scanner, const AgentItem& item, const std::vector<Action>& actions,
                        QWidget* host) {
  auto* button = new QToolButton;
  button->setObjectName("actionMenu");
  button->setIcon(Paint::symbolIcon("ellipsis", 14, Paint::color(Palette::whiteAt(0.7))));
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setStyleSheet("QToolButton::menu-indicator { image: none; }");
  // Read once: the button does not follow the scanner and stays as made until its row or card is
  // built anew.
  button->setEnabled(!scanner.busy());
  // The button is made the menu's parent because setMenu() does not take ownership; this way the
  // menu goes when the button does.
  auto* menu = new QMenu(button);
  for (const Action& action : actions) {
    QAction* entry = menu->addAction(Paint::text(action.title));
    // Uninstalling stands out by italics and a red trash icon. The property lets code that gets
    // hold of the entry tell it from the others.
    if (action.kind == ActionKind::uninstall) {
      QFont font = entry->font();
      font.setItalic(true);
      entry->setFont(font);
      entry->setIcon(Paint::symbolIcon("trash", 12, Paint::color(Palette::red)));
      entry->setProperty("destructive", true);
    }
    // The item and action are copied, as the references end with this call and the loop. The inner
    // callback leaves out the host, so performing the action needs nothing of the widget that
    // opened the confirmation.
    QObject::connect(entry, &QAction::triggered, host, [&scanner, item, action, host] {
      ConfirmAction::present(host, action, item, [&scanner, item, action] { scanner.perform(action, item); });
    });
  }
  button->setMenu(menu);
  return button;
}

// The parameter is moved into item_ before the body runs and must not be read there; everything
// below uses item_. The parts are added from top to bottom: header, last outcome if there is one,
// toggle, details.
ProblemCard::ProblemCard(AgentScanner& scanner, AgentItem item, QWidget* parent)
    : QWidget(parent), scanner_(scanner), item_(std::move(item)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  panel_ = new GlassPanel(16, false);
  outer->addWidget(panel_);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(12);

  // Without a report the list is empty; the card then shows no message but still has its name,
  // actions and detail.
  const auto findings = scanner_.report() ? scanner_.report()->findingsFor(item_) : std::vector<Finding>{};
  const Rgba tint = DiagnosticsRules::severityColor(item_.severity);

  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  auto* badge = new QLabel;
  // A square of 34 with a corner radius of 17, half its side, comes out as a circle.
  badge->setFixedSize(34, 34);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QString("background: %1; border-radius: 17px;")
                           .arg(Paint::color(tint.withAlpha(0.18)).name(QColor::HexArgb)));
  // Drawn at the widget's pixel ratio so it stays sharp on dense screens. Every severity other
  // than error gets the exclamation mark.
  badge->setPixmap(Paint::symbol(item_.severity == Severity::error ? "xmark" : "exclamationmark", 14,
                                 Paint::color(tint), devicePixelRatioF()));
  header->addWidget(badge, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(5);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(6);
  nameRow->addWidget(elided(item_.name, 15, Palette::white, QFont::DemiBold, false), 1);
  if (item_.agent != "system") nameRow->addWidget(tag(item_.agent, 0.7, 0.1));
  texts->addLayout(nameRow);
  // Only the first finding's message stands in the header; the details take up the others.
  if (!findings.empty())
    texts->addWidget(
        ViewParts::label(findings.front().message, 13, Palette::whiteAt(0.72), QFont::Normal, true));
  header->addLayout(texts, 1);
  header->addSpacing(10);

  const auto actions = DiagnosticsRules::cardActions(item_);
  auto* controls = new QHBoxLayout;
  controls->setSpacing(8);
  if (actions.primary) {
    const Action primary = *actions.primary;
    // A busy scanner disables the button whatever the cause, so the hourglass is what marks the
    // action that is running. It is matched by the action's id.
    const bool running = scanner_.running() == primary.id;
    primary_ = new PillButton(Paint::text((running ? "\u231B " : "") + primary.title), actions.prominent,
                              AgentStyle::actionBlue);
    primary_->setObjectName("primaryAction");
    primary_->setEnabled(!scanner_.busy());
    connect(primary_, &QAbstractButton::clicked, this, [this, primary] { confirm(primary); });
    controls->addWidget(primary_);
  }
  if (!actions.others.empty()) {
    menu_ = actionMenu(scanner_, item_, actions.others, this);
    controls->addWidget(menu_);
  }
  header->addLayout(controls);
  column->addLayout(header);

  if (const auto outcome = DiagnosticsRules::outcome(scanner_, item_)) {
    auto* line = new QHBoxLayout;
    // The indent of 48 is the badge's width of 34 plus the header's spacing of 14, which puts the
    // line under the name. The toggle and the details use the same 48.
    line->setContentsMargins(48, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(ViewParts::symbol(outcome->ok ? "checkmark.circle.fill" : "xmark.octagon.fill", 12,
                                      outcome->ok ? Palette::green : Palette::red));
    auto* text =
        ViewParts::label(outcome->text, 12, outcome->ok ? Palette::green : Palette::red, QFont::Medium);
    text->setObjectName("outcome");
    line->addWidget(text, 1);
    column->addLayout(line);
  }

  toggle_ = new QPushButton(Paint::text(ostrel::tr("Details") + "  \u25BE"));
  toggle_->setObjectName("details");
  toggle_->setFlat(true);
  toggle_->setCursor(Qt::PointingHandCursor);
  toggle_->setStyleSheet(
      "QPushButton { color: rgba(255,255,255,0.5); font-size: 12px; font-weight: 500; border: none; "
      "text-align: left; padding-left: 48px; }");
  connect(toggle_, &QPushButton::clicked, this, [this] { setDetailsShown(!detailsShown()); });
  column->addWidget(toggle_, 0, Qt::AlignLeft);

  details_ = new QWidget;
  auto* more = new QVBoxLayout(details_);
  more->setContentsMargins(48, 0, 0, 0);
  more->setSpacing(8);
  // The first message is skipped because the header shows it, but its fix is not. Two findings
  // that both have a fix give the first suggestion, the second message and the second suggestion,
  // in that order.
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (i > 0)
      more->addWidget(ViewParts::label(findings[i].message, 12, Palette::whiteAt(0.75), QFont::Normal, true));
    if (findings[i].fix) {
      more->addWidget(ViewParts::label(ostrel::tr("Suggestion: %1$@", *findings[i].fix), 12,
                                       Palette::whiteAt(0.6), QFont::Normal, true));
    }
  }
  auto* detail = ViewParts::label(item_.detail, 11, Palette::whiteAt(0.55), QFont::Normal, true);
  QFont mono = detail->font();
  mono.setFamily("monospace");
  detail->setFont(mono);
  detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detail->setContentsMargins(8, 8, 8, 8);
  // setStyleSheet() replaces the whole sheet, so the label's present style is put in front of the
  // addition; without it that style would be lost.
  detail->setStyleSheet(detail->styleSheet() + " background: rgba(0,0,0,0.25); border-radius: 8px;");
  more->addWidget(detail);
  if (item_.source) {
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(elided(*item_.source, 11, Palette::whiteAt(0.4), QFont::Normal, true), 1);
    // Whether the source is there, and a folder, is asked on a worker (the card is made on the
    // window's thread) through the gate: one on a share that is not answered is not offered.
    // "Reveal in Finder" appears when it answers that the source exists.
    const std::string home = SystemPaths::home().string();
    // Expanded before the worker starts, so the worker gets copies of two strings and touches
    // nothing of the card.
    const std::string expanded = AgentHome{home}.expand(*item_.source);
    // The read has three answers: true for a folder, false for anything else that has a status,
    // and nothing when no status came back. It is kept in a member so that it is not destroyed at
    // the end of the constructor.
    sourceRead_ = std::make_unique<WorkerRead<std::optional<bool>>>(scanner_.loop(), [home, expanded] {
      const std::optional<struct stat> status = UserFiles::ofRun(home).status(expanded);
      return status ? std::optional(S_ISDIR(status->st_mode)) : std::nullopt;
    });
    sourceRead_->request([this, sourceRow, expanded](std::optional<bool> isDirectory) {
      // No status, no button: the row then keeps the path alone.
      if (!isDirectory) return;
      auto* reveal = new QPushButton(Paint::text(ostrel::tr("Reveal in Finder")));
      reveal->setObjectName("reveal");
      reveal->setFlat(true);
      reveal->setCursor(Qt::PointingHandCursor);
      reveal->setStyleSheet("QPushButton { color: #4d8cff; font-size: 11px; border: none; }");
      // For a file its folder is opened, not the file itself: /a/b/c.json leads to /a/b, while the
      // folder /a/b is opened as it is.
      const std::string folder = *isDirectory ? expanded : std::filesystem::path(expanded).parent_path().string();
      connect(reveal, &QPushButton::clicked, this,
              [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder))); });
      sourceRow->addWidget(reveal);
    });
    more->addLayout(sourceRow);
  }
  column->addWidget(details_);
  details_->hide();
}

bool ProblemCard::detailsShown() const {
  // Reads the hidden flag, which is right even while the card is not on screen. The toggle's click
  // asks here and then sets the opposite.
  return !details_->isHidden();
}

void ProblemCard::setDetailsShown(bool shown) {
  details_->setVisible(shown);
  // The button is not checkable, so the triangle in its text is its one mark of the state and has
  // to be written with each change.
  toggle_->setText(Paint::text(ostrel::tr("Details") + (shown ? "  \u25B4" : "  \u25BE")));
}

// Lights the panel while the pointer is over the card; leaveEvent() undoes it. The base class
// still gets both events.
void ProblemCard::enterEvent(QEnterEvent* event) {
  panel_->setHighlighted(true);
  QWidget::enterEvent(event);
}

void ProblemCard::leaveEvent(QEvent* event) {
  panel_->setHighlighted(false);
  QWidget::leaveEvent(event);
}

// The callback holds a pointer to the scanner and copies of the item and action, not this card,
// because the card may be replaced while the confirmation is open. The scanner must outlive the
// confirmation.
void ProblemCard::confirm(const Action& action) {
  ConfirmAction::present(this, action, item_,
                         [scanner = &scanner_, item = item_, action] { scanner->perform(action, item); });
}

// Shows an item on two short lines, name and detail, with no findings and nothing to unfold. A
// disabled item gets a grey minus in place of the green check, a dimmer name and the word "off".
// As in the card, the parameter is moved from and the body reads item_.
HealthyRow::HealthyRow(AgentScanner& scanner, AgentItem item, QWidget* parent)
    : QWidget(parent), scanner_(scanner), item_(std::move(item)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(12);
  row->addWidget(item_.enabled
                     ? ViewParts::symbol("checkmark.circle.fill", 14, Palette::green.withAlpha(0.85))
                     : ViewParts::symbol("minus.circle", 14, Palette::whiteAt(0.35)));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(6);
  nameRow->addWidget(
      elided(item_.name, 13, Palette::whiteAt(item_.enabled ? 0.92 : 0.5), QFont::Normal, false), 1);
  if (item_.agent != "system") nameRow->addWidget(tag(item_.agent, 0.55, 0.08));
  if (!item_.enabled) nameRow->addWidget(ViewParts::label(ostrel::tr("off"), 10, Palette::whiteAt(0.4)));
  texts->addLayout(nameRow);
  texts->addWidget(elided(item_.detail, 11, Palette::whiteAt(0.4), QFont::Normal, true));
  row->addLayout(texts, 1);
  // All of the item's actions go into the menu, since the row has no primary button that takes one
  // out. An item without actions gets no menu button.
  if (!item_.actions.empty()) {
    menu_ = actionMenu(scanner_, item_, item_.actions, this);
    row->addWidget(menu_);
  }
}

}  // namespace ostrel

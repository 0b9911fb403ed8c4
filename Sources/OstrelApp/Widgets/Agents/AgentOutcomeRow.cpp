/*
 * Shows one repair result as a header line with a foldable block of log lines below it. The
 * constructor copies what it needs of the entry into labels, so the entry need not outlive the
 * call. The result's ok flag picks the symbol, its color and the wording together. The arrow
 * button and setExpanded() drive each other, and the block starts hidden.
 */
#include "OstrelApp/Widgets/Agents/AgentOutcomeRow.h"

#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

AgentOutcomeRow::AgentOutcomeRow(const AgentScanner::LastResult& entry, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  // Ringed while the keyboard is on it, like every small icon button.
  toggle_ = ViewParts::iconButton("chevron.right", 12, Palette::whiteAt(0.6), entry.name);
  toggle_->setObjectName("outcomeToggle");
  toggle_->setCheckable(true);
  header->addWidget(toggle_, 0, Qt::AlignTop);
  const bool ok = entry.result.ok;
  header->addWidget(ViewParts::symbol(ok ? "checkmark.circle.fill" : "xmark.octagon.fill", 16,
                                      ok ? Palette::green : Palette::orange),
                    0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(ViewParts::label(entry.name, 13, Palette::white, QFont::DemiBold));
  texts->addWidget(ViewParts::label(
      entry.action + " \u00B7 " + (ok ? ostrel::tr("Action completed") : ostrel::tr("Action failed")), 11,
      Palette::secondary));
  header->addLayout(texts, 1);
  // The cast drops the fraction of the second, so 12.9 seconds past the minute reads as 12.
  // fromSecsSinceEpoch() gives the user's local time.
  const auto seconds = static_cast<qint64>(secondsSince1970(entry.time));
  auto* time = ViewParts::label(QDateTime::fromSecsSinceEpoch(seconds).toString("HH:mm:ss").toStdString(), 11,
                                Palette::secondary);
  header->addWidget(time, 0, Qt::AlignTop);
  column->addLayout(header);

  content_ = new QWidget;
  auto* lines = new QVBoxLayout(content_);
  lines->setContentsMargins(26, 8, 0, 0);
  lines->setSpacing(6);
  // Adds one monospace line the mouse can select, for log lines and backup paths alike. The
  // label's font is copied, changed and set again, which keeps its other settings.
  const auto line = [&](const std::string& text) {
    auto* label = ViewParts::label(text, 11, Palette::whiteAt(0.75), QFont::Normal, true);
    QFont mono = label->font();
    mono.setFamily("monospace");
    label->setFont(mono);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(label);
  };
  for (const auto& text : entry.result.log) line(text);
  // Backups follow the log, one line for each path; with neither, the row unfolds to an empty
  // block.
  for (const auto& path : entry.result.backups) line(ostrel::tr("Backup: %1$@", path));
  column->addWidget(content_);
  content_->hide();
  connect(toggle_, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
}

bool AgentOutcomeRow::expanded() const {
  // Reads the flag that hide() and setVisible() set, so the answer holds even before the row is on
  // screen.
  return !content_->isHidden();
}

void AgentOutcomeRow::setExpanded(bool expanded) {
  content_->setVisible(expanded);
  toggle_->setIcon(Paint::symbolIcon(expanded ? "chevron.down" : "chevron.right", 12,
                                     Paint::color(Palette::whiteAt(0.6)), 2.0));
  // Calls from code reach the button here; after a click the button is already in the new state
  // and is left alone.
  if (toggle_->isChecked() != expanded) toggle_->setChecked(expanded);
}

}  // namespace ostrel

/*
 * Lists the outcomes in the scanner's history in a panel that folds behind its heading button. The
 * rows are made once, in the constructor, and nothing here listens to the scanner, so a page that
 * wants later repairs shown builds a new panel. Clicks and calls from code meet in setExpanded(),
 * which keeps the list, the arrow and the button's checked state in step.
 */
#include "OstrelApp/Widgets/Agents/AgentActivity.h"

#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Widgets/Agents/AgentOutcomeRow.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

AgentActivity::AgentActivity(AgentScanner& scanner, QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new GlassPanel(16, false);
  outer->addWidget(panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  toggle_ = new QToolButton;
  toggle_->setObjectName("recentActions");
  toggle_->setText(Paint::text(ostrel::tr("Recent actions (this session)")));
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setArrowType(Qt::RightArrow);
  toggle_->setCheckable(true);
  toggle_->setAutoRaise(true);
  toggle_->setStyleSheet("QToolButton { color: white; font-size: 13px; font-weight: 600; border: none; }");
  column->addWidget(toggle_, 0, Qt::AlignLeft);
  content_ = new QWidget;
  list_ = new QVBoxLayout(content_);
  list_->setContentsMargins(0, 10, 0, 0);
  list_->setSpacing(10);
  for (const auto& entry : scanner.history()) list_->addWidget(new AgentOutcomeRow(entry));
  column->addWidget(content_);
  content_->hide();
  connect(toggle_, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
}

bool AgentActivity::expanded() const {
  // Asks for the hidden flag, not for visibility on screen: an open list still counts as expanded
  // while its page is not shown.
  return !content_->isHidden();
}

void AgentActivity::setExpanded(bool expanded) {
  content_->setVisible(expanded);
  toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  // A change made from code checks the button here; the button's signal then calls this method
  // once more, which finds the states equal and stops.
  if (toggle_->isChecked() != expanded) toggle_->setChecked(expanded);
}

int AgentActivity::rows() const {
  return list_->count();
}

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Agents/AgentScanner.h"

#include <QWidget>

class QToolButton;

namespace ostrel {

// One repair outcome: a line with its icon, item, action, "Action completed"/"Action failed" and
// time of day; expanded, its log lines and backup paths, selectable. Starts collapsed.
class AgentOutcomeRow : public QWidget {
  Q_OBJECT
 public:
  explicit AgentOutcomeRow(const AgentScanner::LastResult& entry, QWidget* parent = nullptr);
  bool expanded() const;
  void setExpanded(bool expanded);

 private:
  QToolButton* toggle_;
  QWidget* content_;
};

}  // namespace ostrel

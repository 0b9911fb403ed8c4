#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AgentScanner;

// "Recent actions (this session)": a collapsible glass panel of every repair outcome since the app
// started, newest first. Starts collapsed; placed only while there is history.
class AgentActivity : public QWidget {
  Q_OBJECT
 public:
  explicit AgentActivity(AgentScanner& scanner, QWidget* parent = nullptr);
  bool expanded() const;
  void setExpanded(bool expanded);
  int rows() const;

 private:
  QToolButton* toggle_;
  QWidget* content_;
  QVBoxLayout* list_;
};

}  // namespace ostrel

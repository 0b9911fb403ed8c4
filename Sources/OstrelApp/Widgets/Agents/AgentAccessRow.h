#pragma once

#include "OstrelApp/Widgets/Support/SheetPlacement.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class AgentAccess;
class MonitorLoop;

// The setup sheet that lets AI agents use this Mac: link the command-line tool, add the plugin to
// Claude Code and Codex, or copy the commands for any other agent. Follows the model live; closing
// it stops nothing.
class AgentAccessSheet : public QDialog {
  Q_OBJECT
 public:
  explicit AgentAccessSheet(std::shared_ptr<AgentAccess> access, QWidget* parent = nullptr);
  ~AgentAccessSheet() override;
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void fitHeight();

  SheetPlacement placement_;
  std::shared_ptr<AgentAccess> access_;
  QVBoxLayout* steps_;
  QLabel* message_;
  QHBoxLayout* progress_;
  int subscription_ = 0;
};

// The "AI agents (ostrel-aide)" row of the settings page: whether agents can use the app, and the
// button that opens the setup sheet. Owns its model; checks when shown.
class AgentAccessRow : public QWidget {
  Q_OBJECT
 public:
  AgentAccessRow(MonitorLoop& loop, std::string home, QWidget* parent = nullptr);
  ~AgentAccessRow() override;
  void refresh();
  const std::shared_ptr<AgentAccess>& access() const { return access_; }
  QPushButton* button() const { return button_; }
  AgentAccessSheet* sheet() const { return sheet_; }
  void openSheet();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::shared_ptr<AgentAccess> access_;
  QLabel* state_;
  QPushButton* button_;
  AgentAccessSheet* sheet_ = nullptr;
  int subscription_ = 0;
};

}  // namespace ostrel

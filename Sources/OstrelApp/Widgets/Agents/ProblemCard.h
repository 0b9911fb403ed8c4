#pragma once

#include "AgentDoctor/Report/AgentItem.h"
#include "OstrelApp/Models/Support/WorkerRead.h"

#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AgentScanner;
class GlassPanel;
class PillButton;

// One item with a problem: severity badge, name, agent tag and first finding; the outcome of the
// last repair of this item; details (every finding's message and suggestion, the item's detail,
// its source with "Reveal in Finder"); and the repairs: the primary one as a pill button, the rest
// in a menu. Every repair runs after its confirmation, through the scanner.
class ProblemCard : public QWidget {
  Q_OBJECT
 public:
  ProblemCard(AgentScanner& scanner, AgentItem item, QWidget* parent = nullptr);
  PillButton* primaryButton() const { return primary_; }
  QToolButton* menuButton() const { return menu_; }
  bool detailsShown() const;
  void setDetailsShown(bool shown);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void confirm(const Action& action);

  AgentScanner& scanner_;
  AgentItem item_;
  GlassPanel* panel_;
  PillButton* primary_ = nullptr;
  QToolButton* menu_ = nullptr;
  QWidget* details_;
  QPushButton* toggle_;
  // Whether the item's source exists, and is a folder, for its "Reveal in Finder".
  std::unique_ptr<WorkerRead<std::optional<bool>>> sourceRead_;
};

// One item without problems, as one line: status glyph, name, agent tag, "off" when disabled,
// detail; its repairs in a menu, each run after its confirmation.
class HealthyRow : public QWidget {
  Q_OBJECT
 public:
  HealthyRow(AgentScanner& scanner, AgentItem item, QWidget* parent = nullptr);
  QToolButton* menuButton() const { return menu_; }

 private:
  AgentScanner& scanner_;
  AgentItem item_;
  QToolButton* menu_ = nullptr;
};

// The repairs of an item in a borderless "…" menu, uninstall entries marked destructive; choosing
// one confirms it first. Disabled while the scanner is busy.
QToolButton* actionMenu(AgentScanner& scanner, const AgentItem& item, const std::vector<Action>& actions,
                        QWidget* host);

}  // namespace ostrel

#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Uninstaller/OrphanData.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include <optional>
#include <string>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class ChevronButton;

// The data one gone app left behind, on the Apps page's Leftovers tab: a selection button, the
// bundle id with the number of places and their last change, the size and the expand chevron;
// expanded, each place with its size. Highlighted while selected; updated in place.
class OrphanCard : public GlassPanel {
  Q_OBJECT
 public:
  struct State {
    OrphanData group;
    bool selected = false;
    bool expanded = false;
    bool working = false;  // selection is locked while a removal runs
    Date now;
    std::string home;
  };

  explicit OrphanCard(QWidget* parent = nullptr);
  void setState(const State& state);

  QToolButton* selectButton() const { return select_; }
  ChevronButton* chevron() const { return chevron_; }
  QWidget* files() const { return files_; }

 signals:
  void toggled();
  void selectionToggled();

 private:
  std::optional<State> shown_;
  QToolButton* select_;
  QLabel* id_;
  QLabel* places_;
  QLabel* size_;
  ChevronButton* chevron_;
  QVBoxLayout* stack_;
  QWidget* files_ = nullptr;
};

}  // namespace ostrel

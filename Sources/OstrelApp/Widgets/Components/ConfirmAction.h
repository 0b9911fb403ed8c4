#pragma once

#include "AgentDoctor/Actions/Action.h"
#include "AgentDoctor/Report/AgentItem.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"

namespace ostrel {

// The confirmation of one repair: "<action> — <item>", the action's summary, every step it will
// run under "What will run", where backups and the log go, and the action's title on the
// confirming button; destructive when the action is.
class ConfirmAction : public ConfirmSheet {
  Q_OBJECT
 public:
  ConfirmAction(const Action& action, const AgentItem& item, std::function<void()> confirm,
                std::function<void()> cancel, QWidget* parent = nullptr);

  // Shows the confirmation of `action` on `item` over `host`'s window; `confirm` runs only after
  // the confirming press. The sheet closes itself after either press.
  static ConfirmAction* present(QWidget* host, const Action& action, const AgentItem& item,
                                std::function<void()> confirm);
};

// Shows any confirmation over `host`'s window and closes it after either press; `confirm` runs
// after the confirming press, `cancel` after the other.
ConfirmSheet* presentConfirmation(
    QWidget* host, ConfirmRequest request, std::function<void()> confirm,
    std::function<void()> cancel = [] {});

}  // namespace ostrel

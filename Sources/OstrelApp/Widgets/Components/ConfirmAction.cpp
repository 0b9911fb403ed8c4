/*
 * Builds confirmation sheets, opens them over the host's window and makes them close on a press. A
 * sheet only calls its callbacks, so closing() wraps each of them to hide the sheet, schedule its
 * deletion and then run the caller's work. Both ways of presenting follow this path and return
 * while the sheet is still open.
 */
#include "OstrelApp/Widgets/Components/ConfirmAction.h"

#include "OstrelApp/Models/Agents/DiagnosticsRules.h"

#include <QPointer>

namespace ostrel {
namespace {

// Closes the sheet first, then runs the work, so a page rebuilt by the work never holds the sheet.
std::function<void()> closing(const QPointer<ConfirmSheet>* sheet, std::function<void()> work) {
  return [sheet, work = std::move(work)] {
    // The press comes from the sheet's own button, so the sheet is deleted later, once that click
    // has been handled. The QPointer is null if the sheet is already gone.
    if (*sheet) {
      (*sheet)->hide();
      (*sheet)->deleteLater();
    }
    delete sheet;
    work();
  };
}

}  // namespace

ConfirmAction::ConfirmAction(const Action& action, const AgentItem& item, std::function<void()> confirm,
                             std::function<void()> cancel, QWidget* parent)
    : ConfirmSheet(DiagnosticsRules::confirmAction(action, item), std::move(confirm), std::move(cancel),
                   false, parent) {}

ConfirmAction* ConfirmAction::present(QWidget* host, const Action& action, const AgentItem& item,
                                      std::function<void()> confirm) {
  // The callbacks are needed to construct the sheet they close, so they share a handle that is
  // filled in right after.
  auto* handle = new QPointer<ConfirmSheet>;
  auto* sheet = new ConfirmAction(action, item, closing(handle, std::move(confirm)), closing(handle, [] {}),
                                  host ? host->window() : nullptr);
  *handle = sheet;
  // Blocks only the host's window, not the whole application.
  sheet->setWindowModality(Qt::WindowModal);
  sheet->open();
  return sheet;
}

ConfirmSheet* presentConfirmation(QWidget* host, ConfirmRequest request, std::function<void()> confirm,
                                  std::function<void()> cancel) {
  auto* handle = new QPointer<ConfirmSheet>;
  auto* sheet = new ConfirmSheet(std::move(request), closing(handle, std::move(confirm)),
                                 closing(handle, std::move(cancel)), false, host ? host->window() : nullptr);
  *handle = sheet;
  sheet->setWindowModality(Qt::WindowModal);
  sheet->open();
  return sheet;
}

}  // namespace ostrel

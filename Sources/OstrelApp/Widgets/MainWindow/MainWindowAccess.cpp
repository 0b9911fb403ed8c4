/*
 * Passes pages' requests on to the main window; selecting a page only writes the shared page
 * state, which works before the window exists.
 */
#include "OstrelApp/Widgets/MainWindow/MainWindowAccess.h"

#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowState.h"

#include <QDialog>

namespace ostrel {

void MainWindowAccess::show(const MainPage& page) {
  MainWindow::show(models_, page, {});
}

void MainWindowAccess::select(const MainPage& page) {
  MainWindow::state().setPage(page);
}

bool MainWindowAccess::sheetOpen() const {
  MainWindow* window = MainWindow::window();
  if (window == nullptr) return false;
  // The search reaches nested children too; a dialog that is kept but hidden does not count.
  for (const QDialog* dialog : window->findChildren<QDialog*>()) {
    if (dialog->isVisible()) return true;
  }
  return false;
}

}  // namespace ostrel

/*
 * Opens a confirmation worded by ProgramActionRules and returns the sheet; the pulse is called
 * only from the action run on confirming.
 */
#include "OstrelApp/Widgets/Pulse/ProgramSheet.h"

#include "OstrelApp/Models/Views/ProgramActionRules.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/PageModels.h"

namespace ostrel::ProgramSheet {

ConfirmSheet* quit(PageModels& models, const MachinePulse::Hog& hog, QWidget* parent,
                   std::function<void()> confirmed) {
  // The action holds its own copy of hog, because the caller's may take a new reading while the
  // sheet is open.
  return ConfirmSheet::present(
      ProgramActionRules::quitRequest(hog),
      [&models, hog, confirmed] {
        models.systemPulse().quit(hog);
        if (confirmed) confirmed();
      },
      parent);
}

ConfirmSheet* restart(PageModels& models, const MachinePulse::Hog& hog, QWidget* parent,
                      std::function<void()> confirmed) {
  // Looked up before the sheet opens, because the request is made from these windows.
  const auto windows = models.browserTabs().windows(hog.name, SystemPaths::home());
  return ConfirmSheet::present(
      ProgramActionRules::restartRequest(hog, windows),
      [&models, hog, confirmed] {
        models.systemPulse().restart(hog);
        if (confirmed) confirmed();
      },
      parent);
}

}  // namespace ostrel::ProgramSheet

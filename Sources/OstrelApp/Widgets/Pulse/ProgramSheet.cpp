#include "OstrelApp/Widgets/Pulse/ProgramSheet.h"

#include "OstrelApp/Models/Views/ProgramActionRules.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"

namespace ostrel::ProgramSheet {

ConfirmSheet* quit(AppModels& models, const MachinePulse::Hog& hog, QWidget* parent,
                   std::function<void()> confirmed) {
  return ConfirmSheet::present(
      ProgramActionRules::quitRequest(hog),
      [&models, hog, confirmed] {
        models.systemPulse().quit(hog);
        if (confirmed) confirmed();
      },
      parent);
}

ConfirmSheet* restart(AppModels& models, const MachinePulse::Hog& hog, QWidget* parent,
                      std::function<void()> confirmed) {
  const auto windows = models.pulseServices().browser.windows(hog.name, SystemPaths::home());
  return ConfirmSheet::present(
      ProgramActionRules::restartRequest(hog, windows),
      [&models, hog, confirmed] {
        models.systemPulse().restart(hog);
        if (confirmed) confirmed();
      },
      parent);
}

}  // namespace ostrel::ProgramSheet

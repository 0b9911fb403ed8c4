#include "OstrelApp/Widgets/Pulse/ProgramSheet.h"

#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Models/Views/ProgramActionRules.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"

#include <QPointer>

namespace ostrel::ProgramSheet {
namespace {

ConfirmSheet* present(ConfirmRequest request, std::function<void()> act, QWidget* parent) {
  auto holder = std::make_shared<QPointer<ConfirmSheet>>();
  auto close = [holder] {
    if (ConfirmSheet* sheet = *holder) {
      sheet->hide();
      sheet->deleteLater();
    }
  };
  auto* sheet = new ConfirmSheet(
      std::move(request),
      [close, act = std::move(act)] {
        close();
        act();
      },
      close, renderingPreview(), parent);
  *holder = sheet;
  sheet->open();
  return sheet;
}

}  // namespace

ConfirmSheet* quit(AppModels& models, const MachinePulse::Hog& hog, QWidget* parent,
                   std::function<void()> confirmed) {
  return present(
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
  return present(
      ProgramActionRules::restartRequest(hog, windows),
      [&models, hog, confirmed] {
        models.systemPulse().restart(hog);
        if (confirmed) confirmed();
      },
      parent);
}

}  // namespace ostrel::ProgramSheet

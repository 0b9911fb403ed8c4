#include "OstrelApp/Widgets/Shell/AppModels.h"

#include <stdexcept>

namespace ostrel {
namespace {
AppModels* installed = nullptr;
}  // namespace

AppModels& AppModels::shared() {
  if (installed == nullptr) throw std::logic_error("no application models installed");
  return *installed;
}

void AppModels::install(AppModels* models) { installed = models; }

Monitor& AppModels::monitor() {
  if (!monitor_) {
    monitor_ = std::make_unique<Monitor>(
        Monitor::Parts{services_.loop, services_.defaults, services_.makeSampler, services_.helper, services_.system,
                       services_.notifier, services_.bundleIdentifier},
        true);
  }
  return *monitor_;
}

Updates& AppModels::updates() {
  if (!updates_) updates_ = std::make_unique<Updates>();
  return *updates_;
}

}  // namespace ostrel

#include "OstrelApp/Widgets/Shell/Composition.h"

#include "CleanKit/Scanners/ScannerHooks.h"
#include "OstrelApp/Models/Monitor/DaemonLink.h"
#include "OstrelApp/Models/Monitor/LibrarySampler.h"
#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Widgets/Shell/DesktopNotificationCenter.h"
#include "OstrelApp/Widgets/Shell/DesktopNotifier.h"
#include "OstrelApp/Widgets/Shell/QtMonitorLoop.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/TooltipStyle.h"
#include "Platform/Defaults/UserDefaults.h"

namespace ostrel {

struct Composition::Parts {
  DisplaySettingsWatcher display;
  TooltipStyle tooltips;
  QtMonitorLoop loop;
  DesktopNotifier notifier;
  DesktopNotificationCenter notificationCenter;
  DaemonLink helper{loop};
  DaemonSystem system;
};

Composition::Composition() : parts_(std::make_unique<Parts>()) {
  // Cached scan reports carry the scanners' commands: their shapes and the item-specific checks
  // of removal are in place before any report is loaded or any item removed.
  ScannerHooks::install();
  models_ = std::make_unique<AppModels>(
      AppModels::Services{{parts_->loop, UserDefaults::standard(), LibrarySampler::factory(), parts_->helper,
                           parts_->system, parts_->notifier, AppInfo::bundleIdentifier()},
                          &parts_->notificationCenter});
  AppModels::install(models_.get());
}

Composition::~Composition() {
  AppModels::install(nullptr);
  models_.reset();
}

}  // namespace ostrel

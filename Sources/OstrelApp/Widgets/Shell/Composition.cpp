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

// Members go in the reverse order: the loop, which waits for its workers and its sampling thread
// as it goes, goes before what their work may still call (the system side, the notifiers), and
// after the helper's link, which is made with it.
struct Composition::Parts {
  DisplaySettingsWatcher display;
  TooltipStyle tooltips;
  DesktopNotifier notifier;
  DesktopNotificationCenter notificationCenter;
  DaemonSystem system;
  QtMonitorLoop loop;
  DaemonLink helper{loop};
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

#include "OstrelApp/Widgets/Shell/Composition.h"

#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Widgets/Shell/DesktopNotifier.h"
#include "OstrelApp/Widgets/Shell/PendingHelper.h"
#include "OstrelApp/Widgets/Shell/QtMonitorLoop.h"
#include "Platform/Defaults/UserDefaults.h"

#include <stdexcept>

namespace ostrel {

struct Composition::Parts {
  QtMonitorLoop loop;
  DesktopNotifier notifier;
  PendingHelperLink helper{loop};
  PendingHelperSystem system{AppInfo::main()};
};

Composition::Composition() : parts_(std::make_unique<Parts>()) {
  // Until the sensor library joins the build there is no sampler: the monitor shows this text.
  SamplerFactory noSampler = []() -> std::unique_ptr<SamplerSource> {
    throw std::runtime_error("The sensor sampler is not part of this build yet.");
  };
  models_ = std::make_unique<AppModels>(AppModels::Services{parts_->loop, UserDefaults::standard(), noSampler,
                                                            parts_->helper, parts_->system, parts_->notifier,
                                                            AppInfo::bundleIdentifier()});
  AppModels::install(models_.get());
}

Composition::~Composition() {
  AppModels::install(nullptr);
  models_.reset();
}

}  // namespace ostrel

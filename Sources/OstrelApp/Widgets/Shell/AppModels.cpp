#include "OstrelApp/Widgets/Shell/AppModels.h"

#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Support/ThreadTasks.h"
#include "OstrelApp/Models/System/AppInfo.h"
#include "Platform/SystemPaths.h"

#include <stdexcept>

namespace ostrel {
namespace {
AppModels* installed = nullptr;
}  // namespace

AppModels::AppModels(Services services) : services_(std::move(services)) {
  if (!services_.tasks) {
    threads_ = std::make_shared<ThreadTasks>(services_.monitor.loop);
    services_.tasks = threads_;
  }
}

AppModels::~AppModels() {
  // Threads still working post nothing more: the loop and these models go now.
  if (threads_) threads_->close();
}

AppsModel& AppModels::apps() {
  if (!apps_) {
    MonitorLoop* loop = &services_.monitor.loop;
    apps_ = std::make_unique<AppsModel>(
        AppsModel::Parts{services_.tasks, services_.apps.value_or(AppsActions::live()),
                         SystemPaths::home().string(), [loop] { return Date(loop->now()); }});
  }
  return *apps_;
}

AppModels& AppModels::shared() {
  if (installed == nullptr) throw std::logic_error("no application models installed");
  return *installed;
}

void AppModels::install(AppModels* models) {
  installed = models;
}

Monitor& AppModels::monitor() {
  if (!monitor_) {
    monitor_ = std::make_unique<Monitor>(services_.monitor, true);
  }
  return *monitor_;
}

NotificationAccess& AppModels::notifications() {
  if (!notifications_) {
    MonitorLoop* loop = &services_.monitor.loop;
    auto onMain = [loop](std::function<void()> work) { loop->onMain(std::move(work)); };
    NotificationAccess::Center* center = services_.notificationCenter;
    bool usable = center != nullptr && services_.monitor.bundleIdentifier.has_value();
    if (center == nullptr) {
      struct Absent : NotificationAccess::Center {
        void requestAuthorization(std::function<void(std::optional<std::string>)> reply) override {
          reply(std::nullopt);
        }
        void settings(std::function<void(Settings)> reply) override { reply({}); }
        bool openSettings() override { return false; }
      };
      noCenter_ = std::make_unique<Absent>();
      center = noCenter_.get();
    }
    notifications_ = std::make_unique<NotificationAccess>(*center, usable, onMain);
  }
  return *notifications_;
}

LoginItemAccess& AppModels::loginItem() {
  if (!loginItem_) {
    std::optional<std::filesystem::path> executable;
    if (const auto& bundle = AppInfo::main()) executable = bundle->root / "Contents/MacOS/Ostrel";
    loginItem_ = std::make_unique<LoginItemAccess>(LoginItemAccess::autostart(executable));
  }
  return *loginItem_;
}

Updates& AppModels::updates() {
  if (!updates_) updates_ = std::make_unique<Updates>();
  return *updates_;
}

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Models/Apps/AppsActions.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"
#include "OstrelApp/Models/Memory/MemoryModel.h"
#include "OstrelApp/Models/Monitor/Monitor.h"
#include "OstrelApp/Models/Notifications/NotificationAccess.h"
#include "OstrelApp/Models/Pulse/PulseRecorder.h"
#include "OstrelApp/Models/Pulse/SystemPulse.h"
#include "OstrelApp/Models/Space/SpaceLensModel.h"
#include "OstrelApp/Models/Space/SpaceOverviewModel.h"
#include "OstrelApp/Models/Support/FileViewer.h"
#include "OstrelApp/Models/System/Updates.h"
#include "OstrelApp/Widgets/Components/PageModels.h"

#include <filesystem>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

class AppsModel;
class BackgroundTasks;
class ThreadTasks;
class UserDefaults;

// The container of the application's long-lived models: each is created on first use and kept
// for the life of the process. The composition (main.cpp, or a test) installs one as shared and
// hands it to the window and the pages as their PageModels.
class AppModels : public PageModels {
 public:
  // What the live pulse, the pulse recorder and the memory page are built from; every member
  // left empty takes the machine's own (a thread per queue, the pulse sampler, the running
  // applications, the battery, the memory statistics, the histories in the home folder).
  struct PulseServices {
    QueueFactory makeQueue;
    PulseSourceFactory makeSource;
    Workspace* workspace = nullptr;
    ProcessAccess processes = {};
    BrowserTabs browser = {};
    std::function<std::optional<BatteryInfo>()> battery;
    std::function<std::optional<MemoryBreakdown>()> memory;
    std::optional<std::filesystem::path> historyFolder;  // where the two history files live
  };

  // What the disk cleanup, the space overview and Space Lens are built from: each function is
  // handed the parts the application would use and may replace any of them (tests).
  struct DiskServices {
    std::function<void(DiskModel::Parts&)> disk;
    std::function<void(SpaceOverviewModel::Parts&)> overview;
    std::function<void(SpaceLensModel::Parts&)> lens;
  };

  struct Services {
    Monitor::Parts monitor;  // what the monitor is built from (loop, settings, sampler, helper...)
    NotificationAccess::Center* notificationCenter = nullptr;  // none: notifications unavailable
    PulseServices pulse = {};
    // Where the page models' slow steps and merges run; none: threads of their own, merged
    // through the monitor's loop.
    std::shared_ptr<BackgroundTasks> tasks = nullptr;
    // The apps page's uninstaller; none: the real one.
    std::optional<AppsActions> apps = std::nullopt;
    // What each browser pages model is made of; none: this system's diagnosis and actions, with
    // the fixture samples the application's information list names.
    std::function<ChromePagesModel::Parts()> browserParts = nullptr;
    FileViewer* fileViewer = nullptr;  // none: the desktop's
    DiskServices disk = {};
  };

  explicit AppModels(Services services);
  ~AppModels() override;
  AppModels(const AppModels&) = delete;
  AppModels& operator=(const AppModels&) = delete;

  static AppModels& shared();
  static void install(AppModels* models);

  // Created as Monitor(startMonitoring: true) on first use.
  Monitor& monitor() override;
  Updates& updates();
  // The notification permission; Monitor.requestNotificationPermission() asks through it.
  NotificationAccess& notifications() override;
  // Launch at login: the XDG autostart entry of the application folder's executable (unavailable
  // for a bare executable outside the folder).
  LoginItemAccess& loginItem() override;
  UserDefaults& defaults() override { return services_.monitor.defaults; }
  // The AI agent diagnostics: created on first use with the default diagnosis (the doctor over
  // the user's home folder).
  AgentScanner& agents() override;
  MonitorLoop& loop() override { return services_.monitor.loop; }
  Notifier& notifier() { return services_.monitor.notifier; }
  // The live pulse of what the machine is busy with, created on first use.
  SystemPulse& systemPulse() override;
  // The background pulse recorder, created on first use; started by the menu-bar mode only.
  PulseRecorder& pulseRecorder() override;
  // The Memory page's model, created on first use.
  MemoryModel& memoryModel() override;
  const PulseServices& pulseServices() const { return services_.pulse; }
  const BrowserTabs& browserTabs() const override { return services_.pulse.browser; }
  // The Apps page's model, kept for the life of the process.
  AppsModel& apps() override;
  // The browser pages model of one browser application, created on first use and kept for the
  // life of the process; a figure given overwrites the model's.
  ChromePagesModel& browser(const std::string& app, std::optional<std::int64_t> memoryKB = std::nullopt,
                            std::optional<std::int64_t> gpuKB = std::nullopt) override;
  const std::map<std::string, std::unique_ptr<ChromePagesModel>>& browsers() const { return browsers_; }
  // Stops the running check of every browser pages model (as its stop() does); closes go on.
  void stopBrowserChecks() override;
  // The disk cleanup model, created on first use with no report.
  DiskModel& disk() override;
  // The space overview of the startup disk, created on first use from its cache.
  SpaceOverviewModel& spaceOverview() override;
  // Cuts a running space overview measurement short as the page leaves (SpaceOverviewModel::leave),
  // if the model exists (closing the main window).
  void leaveSpaceOverview() override;
  // Space Lens over the home folder, created on first use from its cache.
  SpaceLensModel& spaceLens() override;
  FileViewer& fileViewer() override;
  // The main window, as the pages ask of it.
  PageWindow& mainWindow() override;

 private:
  Services services_;
  std::unique_ptr<Monitor> monitor_;
  std::unique_ptr<Updates> updates_;
  std::unique_ptr<NotificationAccess::Center> noCenter_;
  std::unique_ptr<NotificationAccess> notifications_;
  std::unique_ptr<LoginItemAccess> loginItem_;
  std::unique_ptr<AgentScanner> agents_;
  std::unique_ptr<SystemPulse> systemPulse_;
  std::unique_ptr<PulseRecorder> pulseRecorder_;
  std::unique_ptr<MemoryModel> memoryModel_;
  std::shared_ptr<ThreadTasks> threads_;  // the default tasks, closed when the models go
  std::unique_ptr<AppsModel> apps_;
  std::map<std::string, std::unique_ptr<ChromePagesModel>> browsers_;
  std::unique_ptr<FileViewer> desktopViewer_;
  std::unique_ptr<SpaceOverviewModel> spaceOverview_;
  std::unique_ptr<SpaceLensModel> spaceLens_;
  std::unique_ptr<DiskModel> disk_;
  std::unique_ptr<PageWindow> mainWindow_;
};

}  // namespace ostrel

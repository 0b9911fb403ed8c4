/*
 * Builds the application's long-lived models on demand and owns them until the container is
 * destroyed. Each accessor checks its own pointer, assembles the model's parts from the services
 * given at construction, with the machine's own where a service is empty, and from then on returns
 * the same object. Some accessors call others: asking for the memory model also creates the pulse
 * recorder, and a finished disk cleanup reaches the space models through theirs. No lock guards
 * the pointers, so the accessors have to be called from one thread.
 */
#include "OstrelApp/Widgets/Shell/AppModels.h"

#include "CleanKit/Pulse/PulseSampler.h"
#include "CleanKit/Scanners/ScannerHooks.h"
#include "OstrelApp/Models/Apps/AppsModel.h"
#include "OstrelApp/Models/Support/ThreadTasks.h"
#include "OstrelApp/Models/System/AppInfo.h"
#include "OstrelApp/Widgets/MainWindow/MainWindowAccess.h"
#include "OstrelApp/Widgets/Shell/AsioSerialQueue.h"
#include "OstrelApp/Widgets/Shell/DesktopFileViewer.h"
#include "Platform/Bundle/OstrelInstall.h"
#include "Platform/SystemPaths.h"

#include <QApplication>
#include <QWidget>

#include <stdexcept>

namespace ostrel {
namespace {
// Not owned: whoever installs the models must install null before they are destroyed, as
// Composition's destructor does.
AppModels* installed = nullptr;
}  // namespace

namespace {

// Readings of this machine from a walk over the processes shared with the other readers of the
// same process access (the memory page, the other pulse).
struct SystemPulseSource : PulseSource {
  // The sampler is a member without a later assignment, so its sources are filled in a lambda
  // called on the spot. Only the shared walk is set; the other sources keep their defaults.
  explicit SystemPulseSource(std::shared_ptr<SharedProcessWalk> walk)
      : sampler([&] {
          PulseSampler::Sources sources;
          sources.shared = std::move(walk);
          return sources;
        }()) {}
  PulseSampler sampler;
  MachinePulse sample() override { return sampler.sample(); }
};

}  // namespace

// Reads the loop from services_, since the parameter has already been moved from. The default
// tasks are held twice: as the interface the models take, and as ThreadTasks so that the
// destructor can close them. When the caller supplies tasks, threads_ stays null and closing them
// is left to the caller.
AppModels::AppModels(Services services) : services_(std::move(services)) {
  if (!services_.tasks) {
    threads_ = std::make_shared<ThreadTasks>(services_.monitor.loop);
    services_.tasks = threads_;
  }
}

// Resets by hand the models whose order matters; the other members follow in reverse order of
// declaration once the body ends. The disk model goes first because its afterCleanup calls
// spaceOverview() and spaceLens(), which would build new models if theirs were already gone.
AppModels::~AppModels() {
  // Threads still working post nothing more: the loop and these models go now.
  if (threads_) threads_->close();
  // The disk cleanup tells the space views; all go before the loop they post to.
  disk_.reset();
  spaceLens_.reset();
  spaceOverview_.reset();
  // The memory page reads the recorder's files; both go before the monitor's loop they post to.
  memoryModel_.reset();
  // Goes after the memory model, which was built with this recorder.
  pulseRecorder_.reset();
  systemPulse_.reset();
}

// The model's clock is the loop's now(), so its times follow whichever loop was composed. The
// lambda copies a pointer to the loop, which therefore has to outlive the model.
AppsModel& AppModels::apps() {
  if (!apps_) {
    MonitorLoop* loop = &services_.monitor.loop;
    apps_ = std::make_unique<AppsModel>(
        AppsModel::Parts{services_.tasks, services_.apps.value_or(AppsActions::live()),
                         SystemPaths::home().string(), [loop] { return Date(loop->now()); }});
  }
  return *apps_;
}

ChromePagesModel& AppModels::browser(const std::string& app, std::optional<std::int64_t> memoryKB,
                                     std::optional<std::int64_t> gpuKB) {
  // Indexing the map adds an empty slot for a browser not seen before, which the block below
  // fills.
  auto& model = browsers_[app];
  if (!model) {
    ChromePagesModel::Parts parts;
    if (services_.browserParts) {
      parts = services_.browserParts();
    } else {
      // Stays empty when there is no bundle or its lists lack the key, which keeps "no samples
      // named" distinct from an empty list.
      std::optional<std::vector<std::string>> samples;
      if (const auto& bundle = AppInfo::main()) {
        auto found = bundle->lists.find("OstrelBrowserFixtureSamples");
        if (found != bundle->lists.end()) samples = found->second;
      }
      parts = ChromePagesModel::Parts::live(services_.tasks, SystemPaths::home().string(), samples);
    }
    model = std::make_unique<ChromePagesModel>(app, memoryKB, gpuKB, std::move(parts));
    return *model;
  }
  // A figure left out keeps the model's earlier value: after a call with 500 and 80, a call with
  // only 600 for memory leaves 600 and 80.
  if (memoryKB) model->setAppMemoryKB(memoryKB);
  if (gpuKB) model->setGpuKB(gpuKB);
  return *model;
}

// Visits only the models already created, and calls stop() just on those with a check running.
void AppModels::stopBrowserChecks() {
  for (auto& [app, model] : browsers_)
    if (model->checking()) model->stop();
}

// Throws when nothing is installed, as a reference cannot stand for "none".
AppModels& AppModels::shared() {
  if (installed == nullptr) throw std::logic_error("no application models installed");
  return *installed;
}

// Replaces the pointer without taking ownership; after null, shared() throws again.
void AppModels::install(AppModels* models) {
  installed = models;
}

AgentScanner& AppModels::agents() {
  if (!agents_) agents_ = std::make_unique<AgentScanner>(services_.monitor.loop);
  return *agents_;
}

Monitor& AppModels::monitor() {
  if (!monitor_) {
    // The second argument starts monitoring, so the first call to this accessor has that side
    // effect.
    monitor_ = std::make_unique<Monitor>(services_.monitor, true);
  }
  return *monitor_;
}

NotificationAccess& AppModels::notifications() {
  if (!notifications_) {
    MonitorLoop* loop = &services_.monitor.loop;
    auto onMain = [loop](std::function<void()> work) { loop->onMain(std::move(work)); };
    NotificationAccess::Center* center = services_.notificationCenter;
    // Both a center and a bundle identifier are required. With a center but no identifier, the
    // real center is still passed on, marked as not usable.
    bool usable = center != nullptr && services_.monitor.bundleIdentifier.has_value();
    if (center == nullptr) {
      // Stands in when no center was given. It answers each request at once, so a caller waiting
      // for a reply is not left hanging.
      struct Absent : NotificationAccess::Center {
        void requestAuthorization(std::function<void(std::optional<std::string>)> reply) override {
          reply(std::nullopt);
        }
        void settings(std::function<void(Settings)> reply) override { reply({}); }
        bool openSettings() override { return false; }
      };
      // noCenter_ is declared before notifications_, so it is destroyed after the object that was
      // given a reference to it.
      noCenter_ = std::make_unique<Absent>();
      center = noCenter_.get();
    }
    notifications_ = std::make_unique<NotificationAccess>(*center, usable, onMain);
  }
  return *notifications_;
}

LoginItemAccess& AppModels::loginItem() {
  if (!loginItem_) {
    // Launch at login starts the installed application, never a build folder's; where it is
    // installed is looked for on the worker that reads the entry.
    std::optional<std::filesystem::path> running;
    if (const auto& bundle = AppInfo::main()) running = bundle->root;
    // Captures the bundle's root by value, because the lookup runs later on a worker. An installed
    // application at /opt/Ostrel.app gives /opt/Ostrel.app/Contents/MacOS/Ostrel; with none
    // installed the result is empty.
    const auto executable = [running]() -> std::optional<std::filesystem::path> {
      if (auto app = OstrelInstall::installed(running)) return *app / "Contents/MacOS/Ostrel";
      return std::nullopt;
    };
    loginItem_ = std::make_unique<LoginItemAccess>(LoginItemAccess::autostart(executable), loop());
  }
  return *loginItem_;
}

namespace {

QueueFactory queues(const AppModels::PulseServices& services) {
  return services.makeQueue ? services.makeQueue : AsioSerialQueue::factory();
}

// A supplied factory wins. The default one copies the walk's shared pointer, so it does not depend
// on the services staying in place, and each source it makes has its own sampler over that same
// walk.
PulseSourceFactory sources(const AppModels::PulseServices& services) {
  if (services.makeSource) return services.makeSource;
  return [walk = services.processes.walk] { return std::make_unique<SystemPulseSource>(walk); };
}

Workspace& workspaceOf(const AppModels::PulseServices& services) {
  return services.workspace ? *services.workspace : Workspace::shared();
}

}  // namespace

SystemPulse& AppModels::systemPulse() {
  if (!systemPulse_) {
    const auto& pulse = services_.pulse;
    systemPulse_ = std::make_unique<SystemPulse>(SystemPulse::Parts{services_.monitor.loop, queues(pulse),
                                                                    sources(pulse), workspaceOf(pulse),
                                                                    pulse.processes, pulse.browser});
  }
  return *systemPulse_;
}

// Gets its own source factory rather than the live pulse's sampler; the two share only the process
// walk when the default sources are used.
PulseRecorder& AppModels::pulseRecorder() {
  if (!pulseRecorder_) {
    const auto& pulse = services_.pulse;
    PulseRecorder::Parts parts{services_.monitor.loop,
                               queues(pulse),
                               sources(pulse),
                               services_.monitor.defaults,
                               services_.monitor.notifier,
                               services_.monitor.bundleIdentifier};
    // Assigned only when given, since an empty function would otherwise overwrite the reader that
    // Parts already has.
    if (pulse.battery) parts.battery = pulse.battery;
    if (pulse.memory) parts.memory = pulse.memory;
    parts.processes = pulse.processes;
    // Only the folder changes: the file names still come from the default locations, so both
    // histories keep their usual names.
    if (pulse.historyFolder) {
      parts.historyURL = *pulse.historyFolder / PulseHistory::defaultURL().filename();
      parts.programHistoryURL = *pulse.historyFolder / ProgramMemoryHistory::defaultURL().filename();
    }
    pulseRecorder_ = std::make_unique<PulseRecorder>(std::move(parts));
  }
  return *pulseRecorder_;
}

MemoryModel& AppModels::memoryModel() {
  if (!memoryModel_) {
    const auto& pulse = services_.pulse;
    // Calling pulseRecorder() here creates the recorder first if it does not exist yet.
    MemoryModel::Parts parts{services_.monitor.loop, pulseRecorder(), workspaceOf(pulse), pulse.processes};
    if (pulse.memory) parts.memory = pulse.memory;
    memoryModel_ = std::make_unique<MemoryModel>(std::move(parts));
  }
  return *memoryModel_;
}

// A supplied viewer is not owned and takes precedence on each call; the desktop's is created only
// without one.
FileViewer& AppModels::fileViewer() {
  if (services_.fileViewer) return *services_.fileViewer;
  if (!desktopViewer_) desktopViewer_ = std::make_unique<DesktopFileViewer>();
  return *desktopViewer_;
}

PageWindow& AppModels::mainWindow() {
  if (!mainWindow_) mainWindow_ = std::make_unique<MainWindowAccess>(*this);
  return *mainWindow_;
}

// The callbacks capture this and go through the accessors, so notifications, the file viewer and
// the space models are created only when a callback first needs them. They rely on the destructor
// dropping this model before the ones they reach.
DiskModel& AppModels::disk() {
  if (!disk_) {
    // Removal of items from a cached report asks the scanners' item-specific checks.
    ScannerHooks::install();
    DiskModel::Parts parts{services_.monitor.loop, queues(services_.pulse)};
    parts.requestNotificationPermission = [this] { notifications().request(); };
    parts.notifier = &services_.monitor.notifier;
    parts.bundleIdentifier = services_.monitor.bundleIdentifier;
    // True only if the application is active and its active window is visible.
    parts.inFront = [] {
      const QWidget* key = QApplication::activeWindow();
      return QGuiApplication::applicationState() == Qt::ApplicationActive && key != nullptr &&
             key->isVisible();
    };
    parts.reveal = [this](const std::vector<std::string>& paths) { fileViewer().reveal(paths); };
    parts.afterCleanup = [this](const std::set<std::string>& removed) {
      spaceOverview().invalidateAfterCleanup();
      spaceLens().forget(removed);
    };
    // Runs after the parts are filled and before they are moved, so it can replace any of them.
    if (services_.disk.disk) services_.disk.disk(parts);
    disk_ = std::make_unique<DiskModel>(std::move(parts));
  }
  return *disk_;
}

SpaceOverviewModel& AppModels::spaceOverview() {
  if (!spaceOverview_) {
    SpaceOverviewModel::Parts parts{services_.monitor.loop, queues(services_.pulse)};
    if (services_.disk.overview) services_.disk.overview(parts);
    spaceOverview_ = std::make_unique<SpaceOverviewModel>(std::move(parts));
  }
  return *spaceOverview_;
}

// Tests the pointer instead of calling spaceOverview(), which would build a model only to leave
// it.
void AppModels::leaveSpaceOverview() {
  if (spaceOverview_) spaceOverview_->leave();
}

SpaceLensModel& AppModels::spaceLens() {
  if (!spaceLens_) {
    SpaceLensModel::Parts parts{services_.monitor.loop, queues(services_.pulse),
                                SystemPaths::home().native()};
    // A mount's own walk may wait on the mount for ever: it runs on a thread that quitting leaves.
    parts.tasks = services_.tasks;
    // Comes after tasks is set, so the replacement function may change that too.
    if (services_.disk.lens) services_.disk.lens(parts);
    spaceLens_ = std::make_unique<SpaceLensModel>(std::move(parts));
  }
  return *spaceLens_;
}

Updates& AppModels::updates() {
  if (!updates_) updates_ = std::make_unique<Updates>();
  return *updates_;
}

}  // namespace ostrel

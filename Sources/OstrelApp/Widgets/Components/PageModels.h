#pragma once

#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "OstrelApp/Models/Disk/DiskModel.h"
#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"
#include "OstrelApp/Models/Memory/MemoryModel.h"
#include "OstrelApp/Models/Monitor/Monitor.h"
#include "OstrelApp/Models/Notifications/NotificationAccess.h"
#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Models/Pulse/PulseRecorder.h"
#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "OstrelApp/Models/Pulse/SystemPulse.h"
#include "OstrelApp/Models/Space/SpaceLensModel.h"
#include "OstrelApp/Models/Space/SpaceOverviewModel.h"
#include "OstrelApp/Models/Support/FileViewer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

class AppsModel;
class UserDefaults;

// What a page may ask of the main window without knowing it: the window implements it, the
// composition hands it in with the models.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // Shows `page` in the main window, creating the window and bringing it forward as needed.
  virtual void show(const MainPage& page) = 0;
  // Turns the main window to `page`, as its sidebar does, without bringing the window up.
  virtual void select(const MainPage& page) = 0;
  // Whether a sheet (a dialog such as the cleanup confirmation) is open over the main window.
  virtual bool sheetOpen() const = 0;
};

// The models the window and its pages show, as the composition hands them in: each is created on
// first use and kept for the life of the process.
class PageModels {
 public:
  virtual ~PageModels() = default;

  virtual Monitor& monitor() = 0;
  virtual NotificationAccess& notifications() = 0;
  virtual LoginItemAccess& loginItem() = 0;
  virtual UserDefaults& defaults() = 0;
  virtual AgentScanner& agents() = 0;
  virtual MonitorLoop& loop() = 0;
  virtual SystemPulse& systemPulse() = 0;
  virtual PulseRecorder& pulseRecorder() = 0;
  virtual MemoryModel& memoryModel() = 0;
  // The open windows of the browsers, as the live pulse reads them.
  virtual const BrowserTabs& browserTabs() const = 0;
  virtual AppsModel& apps() = 0;
  // The browser pages model of one browser application; a figure given overwrites the model's.
  virtual ChromePagesModel& browser(const std::string& app, std::optional<std::int64_t> memoryKB = std::nullopt,
                                    std::optional<std::int64_t> gpuKB = std::nullopt) = 0;
  // Stops the running check of every browser pages model; closes go on.
  virtual void stopBrowserChecks() = 0;
  virtual DiskModel& disk() = 0;
  virtual SpaceOverviewModel& spaceOverview() = 0;
  // Cuts a running space overview measurement short as the page leaves (SpaceOverviewModel::leave),
  // if the model exists (closing the main window).
  virtual void leaveSpaceOverview() = 0;
  virtual SpaceLensModel& spaceLens() = 0;
  virtual FileViewer& fileViewer() = 0;
  virtual PageWindow& mainWindow() = 0;
};

}  // namespace ostrel

#pragma once

#include "CleanKit/Browser/ChromeInspector.h"
#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/PulseRecord.h"
#include "OstrelApp/Models/Pulse/PulseRecorder.h"
#include "OstrelApp/Widgets/Shell/AppModels.h"
#include "Support/PulseFakes.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

// The machine the pulse views see in tests: readings the test writes, no running application,
// no process of its own, a fixed memory split and no battery; the histories live in `folder`.
// Nothing of the host is read or signalled.
struct PulseWorld {
  ScriptedPulse pulse;
  FakeWorkspace workspace;
  ProcessTable table;
  std::optional<MemoryBreakdown> memory;

  AppModels::PulseServices services(FakeLoop& loop, const std::filesystem::path& folder) {
    AppModels::PulseServices services;
    services.makeQueue = FakeQueue::factory(loop);
    services.makeSource = pulse.factory();
    services.workspace = &workspace;
    services.processes.identity = [](std::int32_t) { return std::optional<ProcessIdentity>(); };
    services.processes.userTable = [this] { return table; };
    services.processes.programsTable = [this](std::int64_t) { return table; };
    services.processes.signal = [](std::int32_t, int) { return -1; };
    services.browser.windows = [](const std::string& app, const std::filesystem::path&) {
      return ChromeInspector::isBrowser(app) ? BrowserSession::Windows::ostrelReopensTabs
                                             : BrowserSession::Windows::unknown;
    };
    services.browser.save = [](const std::string&, const std::filesystem::path&) {
      return std::optional<BrowserSession::Saved>();
    };
    services.battery = [] { return std::optional<BatteryInfo>(); };
    services.memory = [this] { return memory; };
    services.historyFolder = folder;
    return services;
  }
};

// Writes a load reading into the recorder's history at each of `secondsAgo` before the wall clock
// (which the history and the load chart go by), for the recorder to load when it starts.
inline void recordLoads(PulseRecorder& recorder, std::initializer_list<double> secondsAgo) {
  const double now = secondsSince1970(currentDate());
  for (const double ago : secondsAgo) {
    recorder.history().append(PulseRecord(dateFromSeconds(now - ago), 6, 8, MachinePulse::Memory::normal, 0, 0,
                                          MachinePulse::Thermal::nominal, {}),
                              dateFromSeconds(now));
  }
}

// Four busy programs, the last a browser with its parts and the advice to restart it: the pulse
// card at its tallest.
inline std::vector<MachinePulse::Hog> busyPrograms() {
  std::vector<MachinePulse::Hog> hogs;
  for (const char* name : {"cc1plus", "node", "python3", "Google Chrome"}) {
    MachinePulse::Hog hog;
    hog.id = std::string("cmd:") + name;
    hog.name = name;
    hog.cpu = 120;
    hog.memoryKB = 900'000;
    hog.pids = {700, 701};
    hog.quittable = true;
    hogs.push_back(hog);
  }
  hogs.back().parts = std::vector<MachinePulse::Part>{{700, "renderer", 600'000, std::nullopt, 80, std::nullopt},
                                                      {701, "GPU", 200'000, std::nullopt, 20, std::nullopt},
                                                      {702, "main", 100'000, std::nullopt, 20, std::nullopt}};
  hogs.back().advice = MachinePulse::Advice{"restart", "Google Chrome has run for 30 hours.", 900'000,
                                            BrowserSession::Windows::ostrelReopensTabs};
  return hogs;
}

}  // namespace ostrel::testing

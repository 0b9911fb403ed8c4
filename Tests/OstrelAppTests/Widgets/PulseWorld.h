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

}  // namespace ostrel::testing

#pragma once

#include "OstrelApp/Models/Monitor/Monitor.h"
#include "OstrelApp/Models/System/Updates.h"

#include <memory>
#include <optional>
#include <string>

namespace ostrel {

class UserDefaults;

// The container of the application's long-lived models: each is created on first use and kept
// for the life of the process. The composition (main.cpp, or a test) installs one as shared.
class AppModels {
public:
  struct Services {
    MonitorLoop& loop;
    UserDefaults& defaults;
    SamplerFactory makeSampler;
    HelperLink& helper;
    HelperSystem& system;
    Notifier& notifier;
    std::optional<std::string> bundleIdentifier;
  };

  explicit AppModels(Services services) : services_(std::move(services)) {}

  static AppModels& shared();
  static void install(AppModels* models);

  // Created as Monitor(startMonitoring: true) on first use.
  Monitor& monitor();
  Updates& updates();
  UserDefaults& defaults() { return services_.defaults; }
  // Stops the running measurement of every browser-pages model (none exist in this build).
  void stopBrowserChecks() {}

private:
  Services services_;
  std::unique_ptr<Monitor> monitor_;
  std::unique_ptr<Updates> updates_;
};

}  // namespace ostrel

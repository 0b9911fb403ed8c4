#pragma once

// Stand-ins for the fan helper's link, installer and service registration until the daemon's
// client and installer join the build. Every call fails honestly: the helper never answers, no
// helper is installed, and an install reports that the installer is missing. The application
// folder's helper executable is still looked up where the installer will look for it.

#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/System/AppInfo.h"

namespace ostrel {

class PendingHelperLink : public HelperLink {
public:
  explicit PendingHelperLink(MonitorLoop& loop) : loop_(loop) {}
  void version(std::function<void(std::optional<std::string>, std::string)> reply) override;
  void policies(std::function<void(std::optional<Policies>, std::string)> reply) override;
  void setPolicy(const FanPolicy& policy, int fan, std::function<void(std::optional<std::string>)> reply) override;
  void reset() override {}

private:
  MonitorLoop& loop_;
};

class PendingHelperSystem : public HelperSystem {
public:
  explicit PendingHelperSystem(std::optional<AppInfo::Bundle> bundle) : bundle_(std::move(bundle)) {}
  bool usesServiceManager() const override { return false; }
  ServiceStatus daemonStatus() override { return ServiceStatus::notRegistered; }
  std::optional<std::string> unregisterDaemon() override { return std::nullopt; }
  std::optional<std::string> registerDaemon() override;
  void openLoginItems() override {}
  bool isInstalled() override { return false; }
  std::optional<std::string> locateHelperBinary() override;
  void install(const std::string& helperPath) override;
  void uninstall() override {}
  bool launchdRefusesHelper() override { return false; }
  std::string expectedVersion() const override;

private:
  std::optional<AppInfo::Bundle> bundle_;
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <memory>

namespace ostrel {

class HelperClient;

// The helper link over the library's client: each call runs on a worker (the client blocks up to
// its deadline) and its outcome comes back on the main thread.
class DaemonLink : public HelperLink {
 public:
  explicit DaemonLink(MonitorLoop& loop);
  ~DaemonLink() override;
  void version(std::function<void(std::optional<std::string>, std::string)> reply) override;
  void policies(std::function<void(std::optional<Policies>, std::optional<Failsafe>, std::string)> reply) override;
  void setPolicy(const FanPolicy& policy, int fan,
                 std::function<void(std::optional<std::string>)> reply) override;
  void reset() override;
  void watchHold(std::function<void()> changed) override;

 private:
  MonitorLoop& loop_;
  std::shared_ptr<HelperClient> client_;
};

// The system side over the library's installer. No service-manager registration of the daemon
// exists on this system (the app never creates one), so its status is always "not registered"
// and every install takes the administrator-password route.
class DaemonSystem : public HelperSystem {
 public:
  bool usesServiceManager() const override;
  ServiceStatus daemonStatus() override { return ServiceStatus::notRegistered; }
  std::optional<std::string> unregisterDaemon() override { return std::nullopt; }
  std::optional<std::string> registerDaemon() override;
  void openLoginItems() override {}
  bool isInstalled() override;
  std::optional<std::string> locateHelperBinary() override;
  void install(const std::string& helperPath) override;
  void uninstall() override;
  bool launchdRefusesHelper() override { return false; }  // only asked of a registered job
  std::string expectedVersion() const override;
  bool installedHelperUpdatesItself() override;
};

}  // namespace ostrel

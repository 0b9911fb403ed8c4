#pragma once

// The monitor's ways out: the sampler, the helper daemon's link, the system's service manager and
// installer, desktop notifications, and the threads and clock it runs on. The application
// composes the real ones; tests hand in fakes.

#include "OstrelApp/Models/Monitor/SamplingPlan.h"
#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Fans/SafetyLimits.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace ostrel {

// One machine's sampler. Used only on the monitor's sampling queue.
class SamplerSource {
 public:
  virtual ~SamplerSource() = default;
  // Never fails; reads what the plan asks for.
  virtual Snapshot sample(const SamplingPlan& plan) = 0;
  // The machine model found by the sensor discovery.
  virtual std::string model() const = 0;
  // The failsafe's thresholds the fan helper applies on this machine, told by the same discovery.
  virtual SafetyLimits safetyLimits() const = 0;
  // The machine is no longer the one the discovery walked (its profile was changed: another
  // model, other keys), so its fans' names, ranges and keys are another machine's; the monitor
  // then makes a new sampler. Asked before each sample: must be cheap.
  virtual bool machineChanged() { return false; }
};

// Creates the sampler; throws an exception whose what() is the text to show (e.g. the sensor
// device cannot be opened). Making one walks the machine's sensors, which can take long: the
// token asks the walk to stop once the monitor goes (the app quits), and the sampler then throws.
using SamplerFactory = std::function<std::unique_ptr<SamplerSource>(std::stop_token stop)>;

// Where the monitor's work runs. "Main" is the UI thread; the sampling queue is one serial queue;
// workers run blocking calls (password prompt, launchctl). Destroying a Timer cancels it.
class MonitorLoop {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  struct Timer {
    virtual ~Timer() = default;
  };
  virtual ~MonitorLoop() = default;
  virtual TimePoint now() const = 0;
  virtual void onMain(std::function<void()> work) = 0;
  virtual void onSampler(std::function<void()> work) = 0;
  virtual void onWorker(std::function<void()> work) = 0;
  virtual void afterOnMain(double seconds, std::function<void()> work) = 0;
  // First tick at once, then every period seconds, on the sampling queue.
  virtual std::unique_ptr<Timer> repeatOnSampler(double period, double leeway,
                                                 std::function<void()> tick) = 0;
  // First tick after one period, on the main thread.
  virtual std::unique_ptr<Timer> repeatOnMain(double period, std::function<void()> tick) = 0;
};

// The link to the fan helper daemon. Replies arrive on the main thread. A failure carries the
// library's error text (the helper's refusal, a time-out, "helper unavailable: ...").
class HelperLink {
 public:
  using Policies = std::map<int, FanPolicy>;
  using Failsafe = HelperProtocol::Failsafe;
  virtual ~HelperLink() = default;
  virtual void version(std::function<void(std::optional<std::string> version, std::string error)> reply) = 0;
  // The daemon's policies and, while it holds the fans, its failsafe (absent otherwise and
  // whenever the policies are).
  virtual void policies(std::function<void(std::optional<Policies> policies, std::optional<Failsafe> failsafe,
                                           std::string error)>
                            reply) = 0;
  // Reply with nothing on success, else the error text.
  virtual void setPolicy(const FanPolicy& policy, int fan,
                         std::function<void(std::optional<std::string> error)> reply) = 0;
  // Drops a cached connection so the next call connects afresh.
  virtual void reset() = 0;
  // `changed` runs on the main thread each time the daemon says its failsafe began or ended
  // holding the fans (heard while a connection made by the calls above is open).
  virtual void watchHold(std::function<void()> changed) { (void)changed; }
};

// The system side of the helper: the service-manager registration of the daemon, the installer
// and the launchd check. Calls may block; the monitor runs the slow ones on a worker.
class HelperSystem {
 public:
  enum class ServiceStatus { notRegistered, enabled, requiresApproval, notFound };
  virtual ~HelperSystem() = default;
  // True when the app has a developer team identifier of its own. May take long (it checks the
  // app's own signature): asked only on a worker.
  virtual bool usesServiceManager() const = 0;
  virtual ServiceStatus daemonStatus() = 0;
  // Nothing on success, else the system's description of the failure.
  virtual std::optional<std::string> unregisterDaemon() = 0;
  virtual std::optional<std::string> registerDaemon() = 0;
  virtual void openLoginItems() = 0;
  // Both the installed executable and its job property list exist.
  virtual bool isInstalled() = 0;
  // The helper executable inside the application folder, or nothing.
  virtual std::optional<std::string> locateHelperBinary() = 0;
  // Installs with the administrator prompt (blocks until answered). Throws on failure; what() is
  // "cancelled by user" when the prompt was dismissed, else "privileged install failed: ...".
  virtual void install(const std::string& helperPath) = 0;
  // Boots out the job and removes the installed files with the administrator prompt; throws.
  virtual void uninstall() = 0;
  // launchctl reports that the registered job cannot start (blocks up to 5 s).
  virtual bool launchdRefusesHelper() = 0;
  // The helper version the app expects ("1/" and the app's version).
  virtual std::string expectedVersion() const = 0;
  // The helper that install() would install from locateHelperBinary() updates itself from there
  // (a copy only root can change, in an installed application); otherwise each update is
  // installed again with the password. May take long (it walks the copy's path).
  virtual bool installedHelperUpdatesItself() = 0;
};

// Posts a desktop notification that replaces an earlier one with the same identifier.
class Notifier {
 public:
  using UserInfo = std::map<std::string, std::string>;
  virtual ~Notifier() = default;
  virtual void post(const std::string& identifier, const std::string& title, const std::string& body) = 0;
  // The same, with the values a click on the notification hands back to the click handler.
  virtual void post(const std::string& identifier, const std::string& title, const std::string& body,
                    const UserInfo& userInfo) {
    (void)userInfo;
    post(identifier, title, body);
  }
  // Called on the main thread when the user clicks a notification this notifier posted, with the
  // values posted with it (empty when none were).
  std::function<void(const UserInfo& userInfo)> onClick;
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Monitor/HistoryPoint.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

class UserDefaults;

// `refused`: the helper runs but refuses this copy of the app (Monitor::helperRefusal says why).
enum class HelperState { unknown, notInstalled, needsApproval, notRunning, outdated, running, refused };

// The helper's failsafe while it holds the fans on automatic control, as last read from the helper:
// the policies wait until the machine has stayed below resumeBelow for coolDown.
struct FailsafeHold {
  std::chrono::system_clock::time_point since;  // when the monitor first read that it holds
  double ceiling = 0;                           // °C
  double resumeBelow = 0;                       // °C
  double coolDown = 0;                          // s
  double cooled = 0;                            // s of the cool-down passed when it was read
  bool operator==(const FailsafeHold&) const = default;
};

// The application's live model of temperatures, fans and power, and the owner of the fan helper's
// lifecycle and the fan policies. Every member is used on the main thread; the sampler runs on
// the loop's sampling queue and hands each sample back to the main thread.
//
// The monitor samples on a timer whose period follows the "interval" setting; while neither the
// popover nor the main window is visible it samples only what the menu-bar title and the hot alert
// need, at most every 2 s, and publishes nothing to the views. Observers registered with
// subscribe() are called after every change of a published member.
class Monitor {
 public:
  struct Parts {
    MonitorLoop& loop;
    UserDefaults& defaults;
    SamplerFactory makeSampler;
    HelperLink& helper;
    HelperSystem& system;
    Notifier& notifier;
    // The application's bundle identifier; without one no notification is attempted.
    std::optional<std::string> bundleIdentifier;
  };

  // Queues the check of the app's own signature on a worker (the helper's state waits for it);
  // with startMonitoring, queues the sampler's creation, starts the timer and refreshes the helper
  // state at once.
  Monitor(Parts parts, bool startMonitoring);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Published.
  const std::optional<Snapshot>& snapshot() const { return snapshot_; }
  const std::vector<HistoryPoint>& history() const { return history_; }
  HelperState helperState() const { return helperState_; }
  // The helper's reason while it refuses this copy of the app (HelperState::refused).
  const std::optional<std::string>& helperRefusal() const { return helperRefusal_; }
  const std::map<int, FanPolicy>& policies() const { return policies_; }
  const std::map<int, FanPolicy>& pendingPolicies() const { return pendingPolicies_; }
  bool policiesAvailable() const { return policiesAvailable_; }
  // While the helper says its failsafe holds the fans; known only with the policies.
  const std::optional<FailsafeHold>& failsafe() const { return failsafe_; }
  bool applyingPolicies() const { return applyingPolicies_; }
  bool installingHelper() const { return installingHelper_; }
  bool uninstallingHelper() const { return uninstallingHelper_; }
  bool settingUp() const { return settingUp_; }
  // The helper this app would install updates itself (HelperSystem::installedHelperUpdatesItself);
  // false until a worker has looked.
  bool helperUpdatesItself() const { return helperUpdatesItself_; }
  std::optional<MonitorLoop::TimePoint> setupStarted() const { return setupStarted_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  void setLastError(std::optional<std::string> error);
  // Why no sampler could be made (the SMC device is missing or refused as damaged), so that no
  // sample will come until a retry succeeds; absent while sampling works or is still being set up.
  // Unlike lastError it stays when the banner is dismissed.
  const std::optional<std::string>& samplerProblem() const { return samplerProblem_; }
  const std::string& model() const { return model_; }
  // The failsafe's thresholds on this machine, known once the sampler is made.
  const std::optional<SafetyLimits>& safetyLimits() const { return safetyLimits_; }
  bool iconHidden() const { return iconHidden_; }
  void setIconHidden(bool hidden);
  bool panelVisible() const { return panelVisible_; }
  bool helperBusy() const { return applyingPolicies_ || installingHelper_ || uninstallingHelper_; }

  // Not published.
  const std::optional<Snapshot>& latest() const { return latest_; }
  bool popoverOpen = false;
  bool windowOpen = false;
  std::function<void(const Snapshot&)> onUpdate;

  int subscribe(std::function<void()> observer);
  void unsubscribe(int token);

  // Sampling.
  void reschedule();
  void sampleNow();
  void visibilityChanged();
  void showUnnamedSensors(bool on);

  // Helper lifecycle and fan policies.
  void refreshHelper();
  void beginSetup();
  // While the helper refuses this copy of the app: installs this copy's helper in its place with the
  // administrator's password (the consent to replace it), then waits for it as any setup does and
  // applies the settings that waited. Nothing in any other state, or while the helper is busy. A
  // dismissed prompt leaves the refusal as it was.
  void takeOverHelper();
  void setPolicy(const FanPolicy& policy, int fan);
  void uninstallHelper();
  void uninstallHelper(
      std::function<void()> operation, std::function<void()> finished = [] {});

 private:
  struct SamplingState;

  std::function<void()> prepareTask();
  std::function<void()> sampleTask();
  // `whole`: the sample holds everything a view shows, not only what the title needs.
  void handOver(const Snapshot& snapshot, const HistoryPoint& point, bool whole);
  void checkAlert(const Snapshot& snapshot);
  void publish();

  void checkOwnSignature();
  // Runs `work` at once when the signature check has answered, else on the main thread once it has.
  void afterSignatureCheck(std::function<void()> work);
  void continueSetup(const std::optional<std::string>& version, const std::string& error);
  void restartOutdatedHelper();
  void finishSetup();
  void watchSetup();
  void stopSetup();
  void installHelperWithPassword();
  void applyPolicies(std::vector<std::pair<int, FanPolicy>> pairs);
  void sendPolicy(std::shared_ptr<std::vector<std::pair<int, FanPolicy>>> pairs, std::size_t index,
                  std::shared_ptr<std::vector<std::string>> errors);
  void applyUnansweredState(int revision, const std::string& error);
  void heardHold();
  // Keeps the policies the helper answered with (or forgets them: nothing answered) and its failsafe.
  void takePolicies(const std::optional<HelperLink::Policies>& policies,
                    const std::optional<HelperLink::Failsafe>& failsafe);
  template <class F>
  std::function<void()> guarded(F work);

  Parts parts_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::shared_ptr<SamplingState> sampling_;

  std::optional<Snapshot> snapshot_;
  std::vector<HistoryPoint> history_;
  HelperState helperState_ = HelperState::unknown;
  std::optional<std::string> helperRefusal_;
  std::map<int, FanPolicy> policies_;
  bool policiesAvailable_ = false;
  std::optional<FailsafeHold> failsafe_;
  bool applyingPolicies_ = false;
  bool installingHelper_ = false;
  bool uninstallingHelper_ = false;
  int policyRevision_ = 0;
  MonitorLoop::TimePoint lastHelperRefresh_{};
  std::optional<std::string> lastError_;
  std::optional<std::string> samplerProblem_;
  std::string model_;
  std::optional<SafetyLimits> safetyLimits_;
  bool iconHidden_ = false;
  bool panelVisible_ = false;
  std::unique_ptr<MonitorLoop::Timer> timer_;
  MonitorLoop::TimePoint lastAlert_{};
  std::vector<HistoryPoint> buffer_;
  std::optional<Snapshot> latest_;
  std::optional<Snapshot> whole_;  // the last whole sample
  // Absent until the worker's check of the app's own signature answers.
  std::optional<bool> usesServiceManager_;
  bool helperUpdatesItself_ = false;
  std::vector<std::function<void()>> awaitingSignature_;
  std::map<int, FanPolicy> pendingPolicies_;
  // The policies of the change under way the helper did not take, with why.
  std::vector<std::pair<int, std::string>> undelivered_;
  bool settingUp_ = false;
  std::optional<MonitorLoop::TimePoint> setupStarted_;
  // Start of the 600 s wait for the helper: the setup's start, moved to the end of a successful
  // password install so that the time the prompt stood open does not count.
  MonitorLoop::TimePoint waitStarted_{};
  std::unique_ptr<MonitorLoop::Timer> setupTimer_;
  bool refreshingHelper_ = false;
  std::unique_ptr<MonitorLoop::Timer> holdTimer_;  // reads the helper every second while the failsafe holds
  // The helper's install failed for want of a password prompt: said until the helper answers.
  bool installHadNoPrompt_ = false;
  bool restartedOutdatedHelper_ = false;
  std::map<int, std::function<void()>> observers_;
  int nextObserver_ = 1;
};

}  // namespace ostrel

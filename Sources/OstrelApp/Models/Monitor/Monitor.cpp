#include "OstrelApp/Models/Monitor/Monitor.h"

#include "OstrelKit/Fans/FanControlError.h"

#include "OstrelApp/Models/Monitor/HotAlert.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelKit/Helper/HelperInstaller.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Defaults/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace ostrel {

// What lives on the sampling queue. Shared with the queued work so that it outlives the monitor
// when work is still queued.
struct Monitor::SamplingState {
  SamplerFactory factory;
  // Asked to stop when the monitor goes, so a sampler still being made lets its queue end.
  std::stop_source stop;
  std::unique_ptr<SamplerSource> sampler;
  bool fullSampling = false;
  bool includeUnnamed = false;
  // Whether a whole sample was taken: the first one is, visible or not, so that a view opening
  // later has the machine's whole shape at once.
  bool sampledWhole = false;
};

namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// An Apply error shown as a sentence: each line starts with a capital letter (the daemon's and the
// policies' texts are written for the log, in lower case).
std::string applyError(const std::vector<std::string>& lines) {
  std::string text = joinedLines(lines);
  bool lineStart = true;
  for (char& c : text) {
    if (lineStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    lineStart = c == '\n';
  }
  return text;
}

// The installer reports a dismissed password prompt with exactly this text; any other failure,
// even one that mentions a cancellation, is a real error and is shown.
bool isUserCancel(const std::string& text) {
  return text == "cancelled by user";
}

// A failure of installing or removing the helper as the user reads it: where no password prompt can
// be shown at all, what is missing and what to do, in the user's language; otherwise the failure
// as it stands.
std::string helperSetupFailure(const std::string& text, bool uninstalling = false) {
  // Our own sentence, in the user's language, for the password prompt's answers (pkexec's words
  // are English only), naming what did not happen.
  if (text == HelperInstaller::passwordRefused)
    return uninstalling ? tr("The administrator’s password was not accepted: the fan helper was not uninstalled.")
                        : tr("The administrator’s password was not accepted: the fan helper was not installed.");
  if (uninstalling && isUserCancel(text))
    return tr("The fan helper was not uninstalled: the administrator’s password was not given.");
  if (text != HelperInstaller::noPasswordPrompt) return text;
  return tr("Installing or removing the fan helper needs an administrator’s password, but this system has no "
            "password prompt (polkit) running. Install polkit and start your desktop’s polkit authentication "
            "agent, then try again.");
}

// The last whole sample with the figures of a newer one (which may hold only the title's sensors)
// where both have them.
Snapshot freshened(Snapshot whole, const Snapshot& newer) {
  whole.timestamp = newer.timestamp;
  for (Reading& reading : whole.temperatures) {
    const auto same = std::find_if(newer.temperatures.begin(), newer.temperatures.end(),
                                   [&](const Reading& other) { return other.key == reading.key; });
    if (same != newer.temperatures.end()) reading.value = same->value;
  }
  for (FanReading& fan : whole.fans) {
    const auto same = std::find_if(newer.fans.begin(), newer.fans.end(),
                                   [&](const FanReading& other) { return other.id == fan.id; });
    if (same != newer.fans.end()) fan = *same;
  }
  return whole;
}

}  // namespace

// Wraps main-thread work so that it does nothing once the monitor is gone.
template <class F>
std::function<void()> Monitor::guarded(F work) {
  std::weak_ptr<int> alive = life_;
  return [alive, work = std::move(work)]() mutable {
    if (alive.lock()) work();
  };
}

Monitor::Monitor(Parts parts, bool startMonitoring) : parts_(std::move(parts)) {
  sampling_ = std::make_shared<SamplingState>();
  sampling_->factory = parts_.makeSampler;
  checkOwnSignature();
  if (!startMonitoring) return;
  parts_.loop.onSampler(prepareTask());  // queued first, so the timer's first tick finds the sampler
  reschedule();
  parts_.helper.watchHold(guarded([this] { heardHold(); }));
  refreshHelper();
}

Monitor::~Monitor() {
  parts_.helper.watchHold({});
  sampling_->stop.request_stop();
}

// The daemon said its failsafe began or ended: its state is read now, not at the next refresh,
// once the reading or change under way (whose answer may predate the news) is over.
void Monitor::heardHold() {
  if (refreshingHelper_ || helperBusy()) {
    parts_.loop.afterOnMain(0.25, guarded([this] { heardHold(); }));
    return;
  }
  refreshHelper();
}

// Whether the service manager is used depends on the app's own signature, whose check reads and
// hashes the whole program: it runs on a worker, and what depends on the answer waits for it. The
// same worker looks whether the helper it would install updates itself.
void Monitor::checkOwnSignature() {
  std::weak_ptr<int> alive = life_;
  HelperSystem* system = &parts_.system;
  MonitorLoop* loop = &parts_.loop;
  parts_.loop.onWorker([this, alive, system, loop] {
    const bool uses = system->usesServiceManager();
    const bool updatesItself = system->installedHelperUpdatesItself();
    loop->onMain([this, alive, uses, updatesItself] {
      if (!alive.lock()) return;
      usesServiceManager_ = uses;
      helperUpdatesItself_ = updatesItself;
      auto waiting = std::move(awaitingSignature_);
      awaitingSignature_.clear();
      for (auto& work : waiting) work();
    });
  });
}

void Monitor::afterSignatureCheck(std::function<void()> work) {
  if (usesServiceManager_)
    work();
  else
    awaitingSignature_.push_back(std::move(work));
}

void Monitor::setLastError(std::optional<std::string> error) {
  lastError_ = std::move(error);
  publish();
}

void Monitor::setIconHidden(bool hidden) {
  iconHidden_ = hidden;
  publish();
}

int Monitor::subscribe(std::function<void()> observer) {
  int token = nextObserver_++;
  observers_[token] = std::move(observer);
  return token;
}

void Monitor::unsubscribe(int token) {
  observers_.erase(token);
}

void Monitor::publish() {
  auto observers = observers_;
  for (auto& [token, observer] : observers) observer();
}

// ---- Sampling -------------------------------------------------------------------------------

std::function<void()> Monitor::sampleTask() {
  std::weak_ptr<int> alive = life_;
  auto state = sampling_;
  MonitorLoop* loop = &parts_.loop;
  UserDefaults* defaults = &parts_.defaults;
  auto prepare = prepareTask();
  return [this, alive, state, loop, defaults, prepare] {
    if (!state->sampler) return;
    // Another machine profile: a sampler of its own (its model, limits and fans), whole at once.
    if (state->sampler->machineChanged()) {
      prepare();
      state->sampledWhole = false;
    }
    const bool whole = state->fullSampling || !state->sampledWhole;
    SamplingPlan plan = SamplingPlan::make(whole, state->includeUnnamed, Settings::storedTitleMetric(*defaults),
                                           defaults->boolean(Settings::alertsEnabled));
    Snapshot snapshot = state->sampler->sample(plan);
    state->sampledWhole = true;
    HistoryPoint point = HistoryPoint::from(snapshot);
    loop->onMain([this, alive, whole, snapshot = std::move(snapshot), point = std::move(point)] {
      if (alive.lock()) handOver(snapshot, point, whole);
    });
  };
}

void Monitor::reschedule() {
  timer_.reset();
  double period =
      SamplingPeriod::period(parts_.defaults.number(Settings::interval), popoverOpen || windowOpen);
  timer_ = parts_.loop.repeatOnSampler(period, SamplingPeriod::leeway(period), sampleTask());
}

// Runs on the sampling queue: creates the sampler, reporting the model or the failure.
std::function<void()> Monitor::prepareTask() {
  std::weak_ptr<int> alive = life_;
  auto state = sampling_;
  MonitorLoop* loop = &parts_.loop;
  return [this, alive, state, loop] {
    try {
      state->sampler = state->factory(state->stop.get_token());
      std::string model = state->sampler ? state->sampler->model() : std::string();
      std::optional<SafetyLimits> limits;
      if (state->sampler) limits = state->sampler->safetyLimits();
      loop->onMain([this, alive, model, limits] {
        if (!alive.lock()) return;
        model_ = model;
        safetyLimits_ = limits;
        lastError_.reset();
        samplerProblem_.reset();
        publish();
      });
    } catch (const std::exception& error) {
      std::string text = error.what();
      loop->onMain([this, alive, text] {
        if (!alive.lock()) return;
        lastError_ = text;
        samplerProblem_ = text;
        publish();
      });
    }
  };
}

void Monitor::sampleNow() {
  auto state = sampling_;
  auto prepare = prepareTask();
  auto tick = sampleTask();
  parts_.loop.onSampler([state, prepare, tick] {
    if (!state->sampler) prepare();
    tick();
  });
}

void Monitor::visibilityChanged() {
  bool visible = popoverOpen || windowOpen;
  if (visible == panelVisible_) return;
  panelVisible_ = visible;
  auto state = sampling_;
  parts_.loop.onSampler([state, visible] { state->fullSampling = visible; });
  if (visible) {
    history_ = buffer_;
    // The whole machine at once, with the newest figures, until the whole sample asked for now
    // comes: a view opening shows every part it will show.
    if (whole_ && latest_) {
      snapshot_ = freshened(*whole_, *latest_);
    } else if (latest_) {
      snapshot_ = latest_;
    }
    publish();
    reschedule();
    sampleNow();
    refreshHelper();
  } else {
    publish();
    reschedule();
  }
}

void Monitor::showUnnamedSensors(bool on) {
  auto state = sampling_;
  auto tick = sampleTask();
  parts_.loop.onSampler([state, on, tick] {
    state->includeUnnamed = on;
    tick();
  });
}

void Monitor::handOver(const Snapshot& snapshot, const HistoryPoint& point, bool whole) {
  latest_ = snapshot;
  if (whole) whole_ = snapshot;
  buffer_.push_back(point);
  HistoryPoint::trim(buffer_, parts_.loop.now());
  if (popoverOpen || windowOpen) {
    snapshot_ = snapshot;
    history_ = buffer_;
    publish();
    if (parts_.loop.now() - lastHelperRefresh_ >= std::chrono::seconds(10)) refreshHelper();
  }
  if (onUpdate) onUpdate(snapshot);
  checkAlert(snapshot);
}

void Monitor::checkAlert(const Snapshot& snapshot) {
  if (!parts_.bundleIdentifier) return;
  HotAlert::Settings settings{parts_.defaults.boolean(Settings::alertsEnabled),
                              parts_.defaults.number(Settings::alertThreshold),
                              parts_.defaults.boolean(Settings::fahrenheit)};
  auto now = parts_.loop.now();
  auto content = HotAlert::check(snapshot, settings, lastAlert_, now);
  if (!content) return;
  lastAlert_ = now;
  parts_.notifier.post(HotAlert::identifier, content->title, content->body);
}

// ---- Helper state ---------------------------------------------------------------------------

void Monitor::refreshHelper() {
  if (refreshingHelper_ || helperBusy()) return;
  refreshingHelper_ = true;
  lastHelperRefresh_ = parts_.loop.now();
  int revision = policyRevision_;
  std::weak_ptr<int> alive = life_;
  parts_.helper.version([this, alive, revision](std::optional<std::string> version, std::string error) {
    if (!alive.lock()) return;
    if (!version) {
      applyUnansweredState(revision, error);
      return;
    }
    parts_.helper.policies([this, alive, revision, version](std::optional<HelperLink::Policies> answer,
                                                          std::optional<HelperLink::Failsafe> failsafe, std::string) {
          if (!alive.lock()) return;
          afterSignatureCheck([this, revision, version, answer, failsafe] {
            if (revision == policyRevision_ && !helperBusy()) {
              takePolicies(answer, failsafe);
              helperRefusal_.reset();
              // The helper answers: a password prompt that could not be shown (an administrator
              // installed the helper since) is no longer anything to act on.
              if (installHadNoPrompt_ &&
                  lastError_ == helperSetupFailure(std::string(HelperInstaller::noPasswordPrompt)))
                lastError_.reset();
              installHadNoPrompt_ = false;
              helperState_ =
                  *version == parts_.system.expectedVersion() ? HelperState::running : HelperState::outdated;
              if (helperState_ == HelperState::outdated) restartOutdatedHelper();
              finishSetup();
            }
            refreshingHelper_ = false;
            publish();
          });
        });
  });
}

void Monitor::applyUnansweredState(int revision, const std::string& error) {
  if (revision != policyRevision_ || helperBusy()) {
    refreshingHelper_ = false;
    publish();
    return;
  }
  takePolicies(std::nullopt, std::nullopt);
  // The helper runs and answers, but not this copy of the app: its reason is what helps, and
  // installing the helper again would not.
  helperRefusal_ = FanControlError::refusalIn(error);
  if (helperRefusal_) {
    helperState_ = HelperState::refused;
    refreshingHelper_ = false;
    publish();
    return;
  }
  if (!usesServiceManager_) {
    afterSignatureCheck([this, revision, error] { applyUnansweredState(revision, error); });
    return;
  }
  auto installedState = [this] {
    return parts_.system.isInstalled() ? HelperState::notRunning : HelperState::notInstalled;
  };
  if (!*usesServiceManager_) {
    helperState_ = installedState();
  } else {
    switch (parts_.system.daemonStatus()) {
      case HelperSystem::ServiceStatus::enabled: {
        std::weak_ptr<int> alive = life_;
        HelperSystem* system = &parts_.system;
        MonitorLoop* loop = &parts_.loop;
        parts_.loop.onWorker([this, alive, system, loop, revision] {
          bool refused = system->launchdRefusesHelper();
          loop->onMain([this, alive, refused, revision] {
            if (!alive.lock()) return;
            if (revision == policyRevision_ && !helperBusy()) {
              helperState_ = refused ? HelperState::needsApproval : HelperState::notRunning;
            }
            refreshingHelper_ = false;
            publish();
          });
        });
        return;
      }
      case HelperSystem::ServiceStatus::requiresApproval:
        helperState_ = HelperState::needsApproval;
        break;
      case HelperSystem::ServiceStatus::notRegistered:
      case HelperSystem::ServiceStatus::notFound:
        helperState_ = installedState();
        break;
    }
  }
  refreshingHelper_ = false;
  publish();
}

void Monitor::restartOutdatedHelper() {
  if (!usesServiceManager_.value_or(false) || restartedOutdatedHelper_ || helperBusy()) return;
  if (parts_.system.daemonStatus() != HelperSystem::ServiceStatus::enabled) return;
  restartedOutdatedHelper_ = true;
  installingHelper_ = true;
  ++policyRevision_;
  std::weak_ptr<int> alive = life_;
  HelperSystem* system = &parts_.system;
  MonitorLoop* loop = &parts_.loop;
  parts_.loop.onWorker([this, alive, system, loop] {
    std::vector<std::string> failures;
    if (auto error = system->unregisterDaemon()) {
      failures.push_back(*error);
    } else if (auto error = system->registerDaemon()) {
      failures.push_back(*error);
    }
    bool needsApproval = system->daemonStatus() == HelperSystem::ServiceStatus::requiresApproval;
    loop->onMain([this, alive, failures, needsApproval, loop] {
      if (!alive.lock()) return;
      for (const auto& failure : failures) lastError_ = tr("Helper update: %1$@", failure);
      if (needsApproval) parts_.system.openLoginItems();
      publish();
      loop->afterOnMain(2.0, guarded([this] {
                          installingHelper_ = false;
                          publish();
                          refreshHelper();
                        }));
    });
  });
}

// ---- Setup ----------------------------------------------------------------------------------

void Monitor::beginSetup() {
  if (settingUp_ || helperBusy()) return;
  settingUp_ = true;
  setupStarted_ = parts_.loop.now();
  waitStarted_ = *setupStarted_;
  publish();
  std::weak_ptr<int> alive = life_;
  parts_.helper.version([this, alive](std::optional<std::string> version, std::string error) {
    if (!alive.lock()) return;
    afterSignatureCheck([this, version, error] { continueSetup(version, error); });
  });
}

void Monitor::takeOverHelper() {
  if (helperState_ != HelperState::refused || settingUp_ || helperBusy()) return;
  settingUp_ = true;
  setupStarted_ = parts_.loop.now();
  waitStarted_ = *setupStarted_;
  publish();
  // The helper's refusal already says it runs: no service-manager job or version is asked for, only
  // the password install, which replaces whatever job runs.
  afterSignatureCheck([this] { installHelperWithPassword(); });
}

void Monitor::continueSetup(const std::optional<std::string>& version, const std::string& error) {
  std::weak_ptr<int> alive = life_;
  if (version) {
    refreshHelper();
    return;
  }
  if (FanControlError::refusalIn(error)) {
    stopSetup();
    applyUnansweredState(policyRevision_, error);
    return;
  }
  if (*usesServiceManager_ && parts_.system.daemonStatus() == HelperSystem::ServiceStatus::enabled) {
    HelperSystem* system = &parts_.system;
    MonitorLoop* loop = &parts_.loop;
    parts_.loop.onWorker([this, alive, system, loop] {
      bool refused = system->launchdRefusesHelper();
      loop->onMain([this, alive, refused] {
        if (!alive.lock()) return;
        if (refused)
          installHelperWithPassword();
        else
          watchSetup();
      });
    });
    return;
  }
  installHelperWithPassword();
}

void Monitor::installHelperWithPassword() {
  if (helperBusy()) return;
  auto helperPath = parts_.system.locateHelperBinary();
  if (!helperPath) {
    lastError_ = tr("ostrel-helper not found inside the app bundle");
    stopSetup();
    publish();
    return;
  }
  settingUp_ = true;
  installingHelper_ = true;
  ++policyRevision_;
  if (!setupStarted_) {
    setupStarted_ = parts_.loop.now();
    waitStarted_ = *setupStarted_;
  }
  publish();
  std::weak_ptr<int> alive = life_;
  HelperSystem* system = &parts_.system;
  MonitorLoop* loop = &parts_.loop;
  parts_.loop.onWorker([this, alive, system, loop, path = *helperPath] {
    // A service-manager job and a password-installed job must not compete.
    if (system->usesServiceManager() && system->daemonStatus() != HelperSystem::ServiceStatus::notRegistered) {
      system->unregisterDaemon();
    }
    std::optional<std::string> failure;
    try {
      system->install(path);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    loop->onMain([this, alive, failure] {
      if (!alive.lock()) return;
      installingHelper_ = false;
      if (!failure) {
        parts_.helper.reset();
        lastError_.reset();
        waitStarted_ = parts_.loop.now();
        watchSetup();
      } else {
        lastError_ = isUserCancel(*failure) ? std::nullopt : std::optional(helperSetupFailure(*failure));
        installHadNoPrompt_ = *failure == HelperInstaller::noPasswordPrompt;
        stopSetup();
      }
      publish();
    });
  });
}

void Monitor::watchSetup() {
  setupTimer_ = parts_.loop.repeatOnMain(
      1.0, guarded([this] {
        if (setupStarted_ && parts_.loop.now() - waitStarted_ > std::chrono::seconds(600)) {
          stopSetup();
          lastError_ = tr(
              "The fan helper did not respond. Your settings have not been applied. Retry setup when ready.");
          publish();
          return;
        }
        refreshHelper();
      }));
}

void Monitor::stopSetup() {
  setupTimer_.reset();
  settingUp_ = false;
  setupStarted_.reset();
}

void Monitor::finishSetup() {
  if (helperBusy()) return;
  stopSetup();
  if (helperState_ != HelperState::running && helperState_ != HelperState::outdated) return;
  std::vector<std::pair<int, FanPolicy>> pairs(pendingPolicies_.begin(),
                                               pendingPolicies_.end());  // sorted by fan
  pendingPolicies_.clear();
  if (!pairs.empty()) applyPolicies(std::move(pairs));
}

// ---- Policies -------------------------------------------------------------------------------

void Monitor::takePolicies(const std::optional<HelperLink::Policies>& policies,
                           const std::optional<HelperLink::Failsafe>& failsafe) {
  policiesAvailable_ = policies.has_value();
  if (policies) policies_ = *policies;
  if (!policies || !failsafe) {
    failsafe_.reset();
    holdTimer_.reset();
    return;
  }
  // The hold began when it was first read, and stays that one hold while it is read again.
  const auto since = failsafe_ ? failsafe_->since : parts_.loop.now();
  failsafe_ = FailsafeHold{since, failsafe->ceiling, failsafe->resumeBelow, failsafe->coolDown, failsafe->cooled};
  // While it holds, its cool-down is read every second, so that the count the pages show goes up
  // second by second to its end, whatever the update interval.
  if (!holdTimer_) holdTimer_ = parts_.loop.repeatOnMain(1.0, guarded([this] { refreshHelper(); }));
}

void Monitor::setPolicy(const FanPolicy& policy, int fan) {
  if (helperBusy()) return;
  try {
    policy.validate();  // "invalid fan speed", or the curve's own text
  } catch (const std::exception& error) {
    lastError_ = applyError({error.what()});
    publish();
    return;
  }
  if (helperState_ == HelperState::running || helperState_ == HelperState::outdated) {
    applyPolicies({{fan, policy}});
    return;
  }
  pendingPolicies_[fan] = policy;
  publish();
  if (!settingUp_) beginSetup();
}

void Monitor::applyPolicies(std::vector<std::pair<int, FanPolicy>> pairs) {
  if (helperBusy()) return;
  applyingPolicies_ = true;
  ++policyRevision_;
  undelivered_.clear();
  publish();
  sendPolicy(std::make_shared<std::vector<std::pair<int, FanPolicy>>>(std::move(pairs)), 0,
             std::make_shared<std::vector<std::string>>());
}

void Monitor::sendPolicy(std::shared_ptr<std::vector<std::pair<int, FanPolicy>>> pairs, std::size_t index,
                         std::shared_ptr<std::vector<std::string>> errors) {
  std::weak_ptr<int> alive = life_;
  if (index < pairs->size()) {
    const auto& [fan, policy] = (*pairs)[index];
    parts_.helper.setPolicy(policy, fan,
                            [this, alive, pairs, index, errors](std::optional<std::string> error) {
                              if (!alive.lock()) return;
                              if (error && FanControlError::isHelperUnavailable(*error)) {
                                // Not refused, only not delivered: it waits for the helper, whose
                                // state the page's banner tells (in the user's language, once).
                                const auto& [fan, policy] = (*pairs)[index];
                                pendingPolicies_[fan] = policy;
                                undelivered_.emplace_back(fan, *error);
                              } else if (error) {
                                errors->push_back(*error);
                              }
                              sendPolicy(pairs, index + 1, errors);
                            });
    return;
  }
  parts_.helper.policies(
      [this, alive, errors](std::optional<HelperLink::Policies> answer, std::optional<HelperLink::Failsafe> failsafe,
                            std::string error) {
        if (!alive.lock()) return;
        takePolicies(answer, failsafe);
        if (answer) {
          // The helper answers at once after it did not take a policy: it was the message it would
          // not take (it closes the connection on one larger than it reads, say), not the helper
          // that was away. Sent again unchanged it would fail again, for ever: it is an error.
          for (const auto& [fan, why] : undelivered_) {
            pendingPolicies_.erase(fan);
            errors->push_back(why);
          }
          undelivered_.clear();
          lastError_ = errors->empty() ? std::nullopt : std::optional<std::string>(applyError(*errors));
          applyingPolicies_ = false;
          publish();
          sampleNow();
          // The helper answers again: what it missed is sent now.
          if (!pendingPolicies_.empty()) refreshHelper();
          return;
        }
        if (!FanControlError::isHelperUnavailable(error)) errors->push_back(error);
        policiesAvailable_ = false;
        lastError_ = errors->empty() ? std::nullopt : std::optional<std::string>(applyError(*errors));
        applyingPolicies_ = false;
        publish();
        sampleNow();
        refreshHelper();
      });
}

// ---- Uninstall ------------------------------------------------------------------------------

void Monitor::uninstallHelper() {
  HelperSystem* system = &parts_.system;
  uninstallHelper([system] {
    if (system->usesServiceManager() && system->daemonStatus() != HelperSystem::ServiceStatus::notRegistered) {
      if (auto error = system->unregisterDaemon()) throw std::runtime_error(*error);
    }
    if (system->isInstalled()) system->uninstall();
  });
}

void Monitor::uninstallHelper(std::function<void()> operation, std::function<void()> finished) {
  if (helperBusy() || settingUp_) return;
  uninstallingHelper_ = true;
  ++policyRevision_;
  takePolicies(std::nullopt, std::nullopt);
  stopSetup();
  pendingPolicies_.clear();
  publish();
  std::weak_ptr<int> alive = life_;
  MonitorLoop* loop = &parts_.loop;
  parts_.loop.onWorker([this, alive, loop, operation = std::move(operation), finished = std::move(finished)] {
    std::optional<std::string> message;
    try {
      operation();
    } catch (const std::exception& error) {
      message = error.what();
    }
    loop->onMain([this, alive, message, finished] {
      if (!alive.lock()) return;
      uninstallingHelper_ = false;
      lastError_ = message ? std::optional(helperSetupFailure(*message, true)) : std::nullopt;
      parts_.helper.reset();
      if (!message) policies_.clear();
      publish();
      refreshHelper();
      finished();
    });
  });
}

}  // namespace ostrel

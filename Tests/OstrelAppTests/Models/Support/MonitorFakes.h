/*
 * Lets a test drive a monitor without real time, sensors, daemon or installer. Work handed to the
 * loop waits in queues and timers until the test calls run() or advance(), and the loop's clock
 * moves only in advance(). The helper link works out its answers at the moment of the call but
 * delivers them through a loop's main queue, so a caller sees a reply only after that queue is
 * run. The sampler, helper system and notifier answer on the spot from fields the test sets, and
 * record what was asked of them.
 */
#pragma once

#include "OstrelKit/Fans/FanControlError.h"

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

// A loop whose clock and queues the test drives: nothing runs until run() or advance().
class FakeLoop : public MonitorLoop {
 public:
  TimePoint now() const override { return now_; }
  void onMain(std::function<void()> work) override { main_.push_back(std::move(work)); }
  void onSampler(std::function<void()> work) override { sampler_.push_back(std::move(work)); }
  void onWorker(std::function<void()> work) override { workers_.push_back(std::move(work)); }
  // Period 0 marks the entry as one-shot: fireDue() ends it after one firing. No handle is
  // returned, so the caller cannot cancel it.
  void afterOnMain(double seconds, std::function<void()> work) override {
    timers_.push_back(std::make_shared<Entry>(Entry{now_ + span(seconds), 0, std::move(work), true, true}));
  }
  // The first tick is due at once, whereas repeatOnMain() waits a full period first. The second
  // number is ignored, so ticks have no slack. The timer lives only as long as the returned
  // handle.
  std::unique_ptr<Timer> repeatOnSampler(double period, double, std::function<void()> tick) override {
    auto entry = std::make_shared<Entry>(Entry{now_, period, std::move(tick), false, true});
    timers_.push_back(entry);
    samplerPeriod_ = period;
    return std::make_unique<Handle>(entry);
  }
  std::unique_ptr<Timer> repeatOnMain(double period, std::function<void()> tick) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + span(period), period, std::move(tick), true, true});
    timers_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  // Runs queued work and due timers until nothing is left to do at the current time.
  void run() {
    // Repeats until a whole pass finds nothing, since work in one queue may fill another that was
    // already drained. Work that requeues itself without end would keep this from returning.
    for (bool busy = true; busy;) {
      busy = false;
      // The |= evaluates its right side even when busy is already true, so no queue is skipped; a
      // short-circuiting || would skip it.
      busy |= drain(sampler_);
      busy |= drain(main_);
      // Held workers do not count as busy, so run() ends with them still pending.
      if (!holdWorkers) busy |= workersOnThreads ? drainOnThreads(workers_) : drain(workers_);
      busy |= fireDue();
    }
  }
  // Moves the clock forward in steps of at most 0.25 s, running everything due on the way.
  void advance(double seconds) {
    // Work already due runs at the old time, before the clock moves.
    run();
    double left = seconds;
    while (left > 1e-9) {
      // For example, advance(0.6) stops at 0.25, 0.5 and 0.6 s, so a timer due at 0.3 s fires with
      // now() at 0.5 s.
      double step = std::min(0.25, left);
      now_ += span(step);
      left -= step;
      run();
    }
  }
  bool holdWorkers = false;
  // Runs each worker task on a thread of its own (joined before anything else runs), as the app's
  // worker pool does.
  bool workersOnThreads = false;
  std::size_t pendingWorkers() const { return workers_.size(); }
  double samplerPeriod() const { return samplerPeriod_; }
  std::size_t activeMainTimers() const {
    std::size_t count = 0;
    // Entries whose handle is gone stay listed until the next fireDue(), hence the check of alive.
    for (const auto& entry : timers_) count += (entry->alive && entry->onMain && entry->period > 0) ? 1 : 0;
    return count;
  }

 private:
  struct Entry {
    TimePoint due;
    double period;
    std::function<void()> work;
    bool onMain;
    bool alive;
  };
  // Shares the entry with the timer list and only marks it dead, so a tick may drop its own handle
  // while fireDue() is going through the entries.
  struct Handle : Timer {
    explicit Handle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
    ~Handle() override { entry->alive = false; }
    std::shared_ptr<Entry> entry;
  };
  static std::chrono::system_clock::duration span(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
  }
  bool drain(std::deque<std::function<void()>>& queue) {
    bool ran = false;
    while (!queue.empty()) {
      // Taken off the queue before it runs, so work that queues more, or runs the loop again, does
      // not meet itself at the front.
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
      ran = true;
    }
    return ran;
  }
  bool drainOnThreads(std::deque<std::function<void()>>& queue) {
    bool ran = false;
    while (!queue.empty()) {
      auto work = std::move(queue.front());
      queue.pop_front();
      // Joining at once keeps tasks in order, and the draining thread waits meanwhile, so the
      // queues need no lock although a task may post to them.
      std::thread(std::move(work)).join();
      ran = true;
    }
    return ran;
  }
  bool fireDue() {
    bool fired = false;
    // Goes over a copy because a callback may add timers; those are looked at in the next pass.
    auto entries = timers_;
    for (auto& entry : entries) {
      // Also skips a timer whose handle an earlier callback of this same pass dropped.
      if (!entry->alive || entry->due > now_) continue;
      fired = true;
      // The next due time counts from the last one, not from now, so missed ticks are caught up
      // one per pass: a 0.1 s main timer fires twice in a 0.25 s step.
      if (entry->period > 0)
        entry->due += span(entry->period);
      else
        entry->alive = false;
      // Main work runs here, while a sampler tick is only queued for the next pass and still runs
      // if its handle is dropped in between.
      if (entry->onMain)
        entry->work();
      else
        sampler_.push_back(entry->work);
    }
    std::erase_if(timers_, [](const auto& entry) { return !entry->alive; });
    return fired;
  }

  TimePoint now_ = TimePoint{} + std::chrono::hours(24 * 365 * 50);
  std::deque<std::function<void()>> main_, sampler_, workers_;
  std::vector<std::shared_ptr<Entry>> timers_;
  double samplerPeriod_ = 0;
};

class FakeSampler : public SamplerSource {
 public:
  explicit FakeSampler(std::function<Snapshot()> next) : next_(std::move(next)) {}
  Snapshot sample(const SamplingPlan& plan) override {
    plans.push_back(plan);
    return next_();
  }
  std::string model() const override { return modelName; }
  SafetyLimits safetyLimits() const override { return limits; }
  bool machineChanged() override { return changed; }
  std::vector<SamplingPlan> plans;
  std::string modelName = "Simulated14,2";
  SafetyLimits limits = SafetyLimits::appleSilicon;
  bool changed = false;  // the machine was changed under this sampler

 private:
  std::function<Snapshot()> next_;
};

// The helper daemon as the monitor sees it. Replies go through the loop's main queue.
class FakeHelperLink : public HelperLink {
 public:
  // The loop is kept by reference and must outlive this link.
  explicit FakeHelperLink(MonitorLoop& loop) : loop_(loop) {}
  void version(std::function<void(std::optional<std::string>, std::string)> reply) override {
    ++versionCalls;
    // A refusal wins over running: with refusing set, the refusal is the error even when the
    // helper is not running.
    auto answer = running && !refusing ? std::optional<std::string>(answeredVersion) : std::nullopt;
    const std::string error =
        refusing ? FanControlError::refused(*refusing).what() : std::string("helper unavailable: no answer");
    deliver([reply, answer, error] { reply(answer, answer ? "" : error); });
  }
  void policies(std::function<void(std::optional<Policies>, std::optional<Failsafe>, std::string)> reply) override {
    bool ok = running && !policiesFail;
    auto answer = ok ? std::optional<Policies>(stored) : std::nullopt;
    auto hold = ok ? failsafe : std::nullopt;
    // As the library's client: a helper that cannot be reached is "helper unavailable: …".
    const std::string error = running ? "policies: no answer" : "helper unavailable: no answer";
    deliver([reply, answer, hold, error] { reply(answer, hold, answer ? "" : error); });
  }
  void setPolicy(const FanPolicy& policy, int fan,
                 std::function<void(std::optional<std::string>)> reply) override {
    // Failed attempts are recorded too. An accepted policy is stored right away, before its reply
    // is delivered.
    sent.push_back(fan);
    std::optional<std::string> error;
    if (!running)
      error = "helper unavailable: no answer";
    else if (auto failure = failures.find(fan); failure != failures.end())
      error = failure->second;
    else
      stored[fan] = policy;
    deliver([reply, error] { reply(error); });
  }
  void reset() override { ++resets; }
  void watchHold(std::function<void()> changed) override { holdChanged = std::move(changed); }

  // What the monitor runs when the daemon says its failsafe began or ended.
  std::function<void()> holdChanged;
  // Replies wait here while held; release() hands them to the main queue.
  bool hold = false;
  // Leaves hold as it is, so replies made afterwards are held again until the test clears it.
  void release() {
    for (auto& reply : held_) loop_.onMain(std::move(reply));
    held_.clear();
  }

  bool running = false;
  std::optional<std::string> refusing;  // the helper runs but refuses this program, saying this
  std::string answeredVersion = "1/1.0.0";
  bool policiesFail = false;
  Policies stored;
  // The failsafe the helper says holds the fans; policies set meanwhile are stored all the same,
  // as the helper keeps them for after the cool-down.
  std::optional<Failsafe> failsafe;
  std::map<int, std::string> failures;
  std::vector<int> sent;
  int versionCalls = 0;
  int resets = 0;

 private:
  void deliver(std::function<void()> reply) {
    if (hold)
      held_.push_back(std::move(reply));
    else
      loop_.onMain(std::move(reply));
  }
  MonitorLoop& loop_;
  std::vector<std::function<void()>> held_;
};

class FakeHelperSystem : public HelperSystem {
 public:
  bool usesServiceManager() const override {
    signatureAskedOn.push_back(std::this_thread::get_id());
    return serviceManager;
  }
  ServiceStatus daemonStatus() override { return status; }
  // Only counts and answers; status stays what the test set.
  std::optional<std::string> unregisterDaemon() override {
    ++unregisters;
    return unregisterError;
  }
  std::optional<std::string> registerDaemon() override {
    ++registers;
    return registerError;
  }
  void openLoginItems() override { ++loginItemsOpened; }
  bool isInstalled() override { return installed; }
  std::optional<std::string> locateHelperBinary() override { return helperPath; }
  // The path is recorded even when the install fails. On success installed is already true when
  // onInstall runs; on failure it is unchanged and the hook is not called.
  void install(const std::string& path) override {
    installedFrom.push_back(path);
    if (installError) throw std::runtime_error(*installError);
    installed = true;
    if (onInstall) onInstall();
  }
  void uninstall() override {
    ++uninstalls;
    if (uninstallError) throw std::runtime_error(*uninstallError);
    installed = false;
  }
  bool launchdRefusesHelper() override { return refuses; }
  std::string expectedVersion() const override { return "1/1.0.0"; }
  bool installedHelperUpdatesItself() override { return updatesItself; }

  bool serviceManager = false;
  ServiceStatus status = ServiceStatus::notRegistered;
  bool installed = false;
  bool refuses = false;
  bool updatesItself = true;
  std::optional<std::string> helperPath =
      std::string("/Applications/Ostrel.app/Contents/MacOS/ostrel-helper");
  std::optional<std::string> installError;
  std::optional<std::string> uninstallError;
  std::optional<std::string> unregisterError;
  std::optional<std::string> registerError;
  std::function<void()> onInstall;
  std::vector<std::string> installedFrom;
  int unregisters = 0;
  int registers = 0;
  int uninstalls = 0;
  int loginItemsOpened = 0;
  mutable std::vector<std::thread::id> signatureAskedOn;  // the threads usesServiceManager() ran on
};

// Both overloads add to one list in posting order; a post without user info is recorded with an
// empty one.
class FakeNotifier : public Notifier {
 public:
  void post(const std::string& identifier, const std::string& title, const std::string& body) override {
    posted.push_back({identifier, title, body, {}});
  }
  void post(const std::string& identifier, const std::string& title, const std::string& body,
            const UserInfo& userInfo) override {
    posted.push_back({identifier, title, body, userInfo});
  }
  struct Posted {
    std::string identifier, title, body;
    UserInfo userInfo;
  };
  std::vector<Posted> posted;
};

}  // namespace ostrel::testing

#pragma once

#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Pulse/PulseActionReview.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Pulse/ApplicationProcesses.h"
#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "OstrelApp/Models/Support/Observers.h"
#include "Platform/SystemPaths.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The application's one live model of what the machine is busy with: the latest reading,
// refreshed every 3 s while some view holds it, its headline and colour, and the guarded quit and
// restart of a program with the follow-up review of their effect.
//
// Every member is used on the main thread. Readings run on the model's own serial queue (the
// pulse queue) with its one sampler and come back to the main thread before they are published;
// the restart waits on a worker queue of its own. Delayed steps do nothing once the model is gone.
//
// Guarded actions: a recorded process identity still names the same process only when its pid is
// 2 or more, not the app's own, of this user, and the process table gives an equal identity for
// the pid now. Nothing is signalled, and no quit is requested, before that test passes right
// before the request.
class SystemPulse {
 public:
  struct Parts {
    MonitorLoop& main;  // the main thread, its delays and the clock
    QueueFactory makeQueue;
    PulseSourceFactory makeSource;
    Workspace& workspace;
    ProcessAccess processes = {};
    BrowserTabs browser = {};
    std::filesystem::path home = SystemPaths::home();
    double exitWait = 60;      // seconds a restart waits for the program to end
    double exitPoll = 0.25;    // between two looks
    double relaunchWait = 30;  // seconds it waits for the program to open again
  };

  explicit SystemPulse(Parts parts);
  ~SystemPulse();
  SystemPulse(const SystemPulse&) = delete;
  SystemPulse& operator=(const SystemPulse&) = delete;

  // Published: observers run after each change.
  const std::optional<MachinePulse>& current() const { return current_; }
  const std::optional<std::string>& quitProblem() const { return quitProblem_; }
  const std::set<std::string>& quitting() const { return quitting_; }  // program ids
  const std::optional<std::string>& actionFeedback() const { return actionFeedback_; }
  const std::optional<std::string>& restarting() const { return restarting_; }  // a program's name
  const std::optional<std::string>& restartProblem() const { return restartProblem_; }
  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  bool sampled() const { return current_.has_value(); }
  std::string verdict() const;  // the reading's headline; empty before the first reading
  Rgba severity() const { return severity(current_); }
  // Secondary without a reading; red for critical heat, a load of twice the cores or critical
  // memory; orange for serious heat, a load of the cores or tight memory; else green.
  static Rgba severity(const std::optional<MachinePulse>& reading);

  // Holding the live reading: a view that wants it calls hold() (one more holder, starting the
  // timer when the first arrives) and release() once per hold. start() alone starts the timer
  // without counting a holder (the preview renderer). The last reading stays when it stops.
  int holders = 0;
  void hold();
  void start();
  void release();
  bool running() const { return timer_ != nullptr; }
  // The reading is older than the current run of readings: it stayed from before the timer last
  // started, and no reading has come since. A view shows no programs of such a reading, which may
  // be long gone; false without a reading.
  bool outdated() const { return outdated_; }

  // One reading now, on the pulse queue.
  void sampleNow();

  // Asks a program to stop: an application is asked to quit, every process of any other program
  // gets SIGTERM, each only after its identity test; then the follow-up review.
  void quit(const MachinePulse::Hog& hog);
  // Quits an application, waits until its processes have ended and opens it again (saving and
  // reopening a browser's tabs when it would not restore them itself); then the review.
  void restart(const MachinePulse::Hog& hog);

  bool identityHolds(const ProcessIdentity& recorded, std::int32_t pid) const;

 private:
  struct RestartJob;

  void readOnQueue();
  void publish(MachinePulse reading);
  // The program's application while its main process is still the one the reading identified;
  // none when it exited or its pid now names another process.
  std::optional<Workspace::Application> sameApplication(const MachinePulse::Hog& hog) const;
  void review(const MachinePulse::Hog& target, const MachinePulse& before, PulseActionReview::Action action);
  std::optional<MachinePulse::Hog> beforeTarget(const MachinePulse::Hog& hog) const;
  void restartStep(std::shared_ptr<RestartJob> job);
  void awaitExit(std::shared_ptr<RestartJob> job, MonitorLoop::TimePoint deadline);
  void relaunch(std::shared_ptr<RestartJob> job);
  void relaunched(std::shared_ptr<RestartJob> job, bool opened);
  void reopenTabs(std::shared_ptr<RestartJob> job);
  void finishRestart(std::shared_ptr<RestartJob> job);
  void notify() { observers_.notify(); }

  Parts parts_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::unique_ptr<SerialQueue> queue_;
  std::shared_ptr<SerialQueue> worker_;  // the relaunch's completion holds it weakly
  std::unique_ptr<PulseSource> source_;  // used on queue_ only
  ApplicationProcesses applications_;    // used on queue_ only
  std::unique_ptr<MonitorLoop::Timer> timer_;
  Observers observers_;

  std::optional<MachinePulse> current_;
  bool outdated_ = false;
  std::optional<std::string> quitProblem_;
  std::set<std::string> quitting_;
  std::optional<std::string> actionFeedback_;
  std::optional<std::string> restarting_;
  std::optional<std::string> restartProblem_;
  // The newest follow-up review; only the review carrying it may publish its result.
  std::uint64_t reviewID_ = 0;
};

}  // namespace ostrel

#pragma once

#include "CleanKit/Pulse/MemoryBreakdown.h"
#include "CleanKit/Pulse/ProgramMemoryHistory.h"
#include "CleanKit/Pulse/PulseHistory.h"
#include "CleanKit/Pulse/SlowdownAlerts.h"
#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "OstrelApp/Models/Support/Observers.h"
#include "OstrelKit/Model/BatteryInfo.h"
#include "OstrelKit/Sensors/Battery.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class UserDefaults;

// Keeps a record of what the machine was busy with while the app runs in the menu bar, window or
// no window: at every tick (60 s, or 300 s on battery) one reading goes to the pulse history and
// into the last 6 hours kept in memory for the views, the memory of every program goes to the
// program memory history about every 5 minutes, and the slowdown alerts of the last 15 minutes
// are judged and posted as desktop notifications while the "slowdownAlerts" setting is on.
//
// The ticks, the histories' writes, the sampler and the alert state live on the recorder's own
// serial queue; `recent` and `highlighted` are published on the main thread.
class PulseRecorder {
 public:
  struct Parts {
    MonitorLoop& main;
    QueueFactory makeQueue;
    PulseSourceFactory makeSource;
    UserDefaults& defaults;
    Notifier& notifier;
    // Without one (the program runs outside its application folder) no notification is posted.
    std::optional<std::string> bundleIdentifier;
    // How this computer is powered: the host's own power supply, never the simulated machine's
    // battery (a host without a battery records every minute).
    std::function<std::optional<BatteryInfo>()> battery = [] { return Battery::readHost(); };
    std::function<std::optional<MemoryBreakdown>()> memory = [] { return MemoryBreakdown::read(); };
    ProcessAccess processes = {};
    std::filesystem::path historyURL = PulseHistory::defaultURL();
    std::filesystem::path programHistoryURL = ProgramMemoryHistory::defaultURL();
  };

  static constexpr double window = 21'600;       // seconds of records kept in memory
  static constexpr double alertWindow = 900;     // seconds of records the alerts judge
  static constexpr double programSpacing = 290;  // seconds between program memory records
  static constexpr const char* identifierPrefix = "ostrel.slowdown.";

  explicit PulseRecorder(Parts parts);
  ~PulseRecorder();
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  // Loads the last 6 hours and schedules the ticks; returns at once. A second call reloads the
  // records and leaves the timer as it is.
  void start();

  // The history files; each locks itself, so they may be read from any thread.
  PulseHistory& history() { return history_; }
  ProgramMemoryHistory& programHistory() { return programHistory_; }

  // Published on the main thread: observers run after each change.
  const std::vector<PulseRecord>& recent() const { return recent_; }
  // The program of the slowdown notification the user clicked last.
  const std::optional<std::string>& highlighted() const { return highlighted_; }
  void setHighlighted(std::optional<std::string> program);
  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  // A click on a notification: its "program" becomes the highlighted one (none when it names
  // none or an empty one).
  void notificationClicked(const Notifier::UserInfo& userInfo);

  // The tick interval for a battery reading: 60 s without a battery or on external power, else
  // 300 s.
  static double interval(const std::optional<BatteryInfo>& battery);
  // "slowdownAlerts" is off only when stored as the Boolean false.
  static bool alertsOn(const UserDefaults& defaults);

 private:
  void reschedule();
  void tick();
  void handOver();
  Date now() const;

  Parts parts_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  PulseHistory history_;
  ProgramMemoryHistory programHistory_;
  Observers observers_;
  std::vector<PulseRecord> recent_;
  std::optional<std::string> highlighted_;

  // On the queue only.
  std::unique_ptr<SerialQueue> queue_;
  std::unique_ptr<PulseSource> source_;
  SlowdownAlerts alerts_;
  std::unique_ptr<MonitorLoop::Timer> timer_;
  double interval_ = 0;
  std::optional<Date> lastProgramRecord_;
  std::vector<PulseRecord> memory_;
};

}  // namespace ostrel

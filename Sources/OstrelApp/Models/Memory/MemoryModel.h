#pragma once

#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Pulse/MemoryBreakdown.h"
#include "CleanKit/Pulse/MemoryRestartCandidate.h"
#include "CleanKit/Pulse/ProgramMemoryRecord.h"
#include "CleanKit/Pulse/PulseRecord.h"
#include "OstrelApp/Models/Pulse/ApplicationProcesses.h"
#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

class PulseRecorder;

// The Memory page's model: while the page is shown, every 5 s, the memory split, the user's
// programs of 50 MiB or more (largest first) and the programs worth a restart; and the last 24
// hours of pulse records for the trend, reloaded at most once a minute, as is the per-program
// history the programs worth a restart are judged by (the recorder adds to both once a minute). The page reads the
// published values; samples run on worker threads, one at a time, and publish on the main thread.
class MemoryModel {
 public:
  struct Parts {
    MonitorLoop& main;
    PulseRecorder& recorder;  // owns the two history files read here
    Workspace& workspace;
    ProcessAccess processes = {};
    std::function<std::optional<MemoryBreakdown>()> memory = [] { return MemoryBreakdown::read(); };
  };

  static constexpr std::int64_t smallestProgramKB = MachinePulse::smallestListedKB;

  explicit MemoryModel(Parts parts);
  ~MemoryModel();
  MemoryModel(const MemoryModel&) = delete;
  MemoryModel& operator=(const MemoryModel&) = delete;

  // Published: observers run after each change.
  const std::optional<MemoryBreakdown>& breakdown() const { return breakdown_; }
  const std::vector<MachinePulse::Hog>& programs() const { return programs_; }
  const std::vector<MemorySuspect>& suspects() const { return suspects_; }
  const std::vector<PulseRecord>& day() const { return day_; }
  // Whether a sample has been published, and whether the last one read any process's memory.
  bool sampled() const { return sampled_; }
  bool memoryRead() const { return memoryRead_; }
  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  // One sample now and then every 5 s; nothing when already running.
  void start();
  // Stops the timer; the published values stay.
  void stop();
  bool running() const { return timer_ != nullptr; }
  // One sample, unless one is in flight (the call is then dropped, not queued).
  void sample();
  void loadDay();

  // The programs kept for the page: those of 50 MiB or more, largest first (equal sizes keep the
  // grouping's order).
  static std::vector<MachinePulse::Hog> largest(std::vector<MachinePulse::Hog> programs);

 private:
  struct Sample;
  void publish(Sample sample);
  Date now() const;

  Parts parts_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  Observers observers_;
  std::optional<MemoryBreakdown> breakdown_;
  std::vector<MachinePulse::Hog> programs_;
  std::vector<MemorySuspect> suspects_;
  std::vector<PulseRecord> day_;
  std::unique_ptr<MonitorLoop::Timer> timer_;
  bool sampling_ = false;
  bool sampled_ = false;
  bool memoryRead_ = false;
  std::optional<MonitorLoop::TimePoint> dayLoaded_;
  // The per-program history as last read; used by the sampling worker only (one sample at a time).
  std::optional<std::vector<ProgramMemoryRecord>> programHistory_;
  // Each application's main process; used by the sampling worker only, like the history.
  ApplicationProcesses applications_;
};

}  // namespace ostrel

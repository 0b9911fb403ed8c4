/*
 * Collects the Memory page's figures on worker threads and hands them to the main thread, where
 * they replace the published values and the observers run. A timer asks for a sample every 5 s;
 * each goes from the process table through grouping, identities and the suspect search to
 * publication in one piece. The 24 hours of trend records travel separately, so they may arrive
 * before or after the sample that asked for them. Queued work holds a weak reference to the
 * model's life token and does nothing when it starts after the token is gone.
 */
#include "OstrelApp/Models/Memory/MemoryModel.h"

#include "CleanKit/Pulse/MemoryRestartCandidates.h"
#include "OstrelApp/Models/Pulse/PulseRecorder.h"

#include <algorithm>

namespace ostrel {

// What one worker run gathers, moved whole to the main thread so that the worker itself writes no
// published field.
struct MemoryModel::Sample {
  std::optional<MemoryBreakdown> reading;
  std::vector<MachinePulse::Hog> programs;
  std::vector<MemorySuspect> suspects;
  bool memoryRead = false;  // some process's memory was read
};

MemoryModel::MemoryModel(Parts parts)
    : parts_(std::move(parts)), applications_(parts_.processes.applicationExecutable, parts_.processes.applicationArguments) {}

MemoryModel::~MemoryModel() {
  life_.reset();
}

Date MemoryModel::now() const {
  return Date(parts_.main.now());
}

std::vector<MachinePulse::Hog> MemoryModel::largest(std::vector<MachinePulse::Hog> programs) {
  std::erase_if(programs, [](const MachinePulse::Hog& hog) { return hog.memoryKB < smallestProgramKB; });
  std::stable_sort(
      programs.begin(), programs.end(),
      [](const MachinePulse::Hog& a, const MachinePulse::Hog& b) { return a.memoryKB > b.memoryKB; });
  return programs;
}

void MemoryModel::start() {
  if (timer_) return;
  sample();
  std::weak_ptr<int> alive = life_;
  timer_ = parts_.main.repeatOnMain(5.0, [this, alive] {
    if (alive.lock()) sample();
  });
}

void MemoryModel::stop() {
  timer_.reset();
}

void MemoryModel::sample() {
  if (sampling_) return;
  sampling_ = true;
  const auto current = parts_.main.now();
  // The first sample loads both histories; after that, a sample 55 s after the last load starts no
  // reload, and one at 60 s does.
  const bool histories = !dayLoaded_ || current - *dayLoaded_ >= std::chrono::seconds(60);
  if (histories) {
    dayLoaded_ = current;
    loadDay();
  }
  std::weak_ptr<int> alive = life_;
  parts_.main.onWorker([this, alive, histories] {
    if (!alive.lock()) return;
    Sample sample;
    sample.reading = parts_.memory();
    const ProcessTable table = parts_.processes.programsTable(smallestProgramKB);
    sample.memoryRead = std::any_of(table.entries.begin(), table.entries.end(),
                                    [](const AgentProcess& entry) { return entry.footprintKB > 0; });
    auto programs = largest(MachinePulse::group(table.entries, true, parts_.processes.me, std::nullopt));
    // The identities a later quit checks the pids against, and the main process of each
    // application among them. Those the listing's walk knows cost no reading; only a process it
    // did not list is read now.
    for (auto& hog : programs) {
      if (!hog.quittable) continue;
      std::vector<ProcessIdentity> identities;
      for (const std::int32_t pid : hog.pids) {
        auto identity = parts_.processes.listedIdentity(pid);
        if (!identity) identity = parts_.processes.identity(pid);
        // A pid for which neither lookup yields an identity is left out, so this list can be
        // shorter than the pids and must not be matched to them by index.
        if (identity) identities.push_back(std::move(*identity));
      }
      hog.processIdentities = std::move(identities);
    }
    applications_.identify(programs, parts_.workspace);
    const Date current = now();
    const Date since = dateFromSeconds(secondsSince1970(current) - 86'400);
    if (histories || !programHistory_) programHistory_ = parts_.recorder.programHistory().records(since);
    // Between reloads the kept history ages, so records that have passed the 24-hour limit are
    // dropped at each sample.
    std::erase_if(*programHistory_, [&](const ProgramMemoryRecord& record) { return record.t < since; });
    sample.suspects = MemorySuspects::find(programs, *programHistory_, now());
    sample.programs = std::move(programs);
    parts_.main.onMain([this, alive, sample = std::move(sample)]() mutable {
      if (alive.lock()) publish(std::move(sample));
    });
  });
}

void MemoryModel::publish(Sample sample) {
  breakdown_ = std::move(sample.reading);
  programs_ = std::move(sample.programs);
  suspects_ = std::move(sample.suspects);
  memoryRead_ = sample.memoryRead;
  sampled_ = true;
  // Cleared before the observers run, so that one of them may ask for a new sample at once.
  sampling_ = false;
  observers_.notify();
}

void MemoryModel::loadDay() {
  std::weak_ptr<int> alive = life_;
  parts_.main.onWorker([this, alive] {
    if (!alive.lock()) return;
    auto records = parts_.recorder.history().records(dateFromSeconds(secondsSince1970(now()) - 86'400));
    parts_.main.onMain([this, alive, records = std::move(records)]() mutable {
      if (!alive.lock()) return;
      day_ = std::move(records);
      observers_.notify();
    });
  });
}

}  // namespace ostrel

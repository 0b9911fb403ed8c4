/*
 * Carries each reading from the pulse queue to the main thread: the timer or sampleNow triggers a
 * sample, applications_ adds the main processes, and publish stores the result and notifies
 * observers. The count of holders starts and stops the timer. Work passed between threads holds a
 * weak copy of life_ and does nothing once that has expired. The identity tests compare a shown
 * program with the process table as it is now.
 */
#include "OstrelApp/Models/Pulse/SystemPulse.h"

#include <algorithm>

namespace ostrel {

SystemPulse::SystemPulse(Parts parts)
    : parts_(std::move(parts)),
      queue_(parts_.makeQueue("dev.ostrel.app.pulse")),
      worker_(parts_.makeQueue("dev.ostrel.app.pulse-restart")),
      source_(parts_.makeSource()),
      applications_(parts_.processes.applicationExecutable, parts_.processes.applicationArguments) {}

SystemPulse::~SystemPulse() {
  // Expired first, so that work still waiting on a queue or on the main thread finds no life_ and
  // leaves the members alone.
  life_.reset();
  timer_.reset();
  // The queues end their threads before the sampler they use goes.
  queue_.reset();
  worker_.reset();
}

std::string SystemPulse::verdict() const {
  return current_ ? current_->verdictText() : std::string();
}

Rgba SystemPulse::severity(const std::optional<MachinePulse>& reading) {
  using Memory = MachinePulse::Memory;
  using Thermal = MachinePulse::Thermal;
  if (!reading) return Palette::secondary;
  // Load per core, counting at least one core to avoid dividing by zero: a load of 12 on 8 cores
  // gives 1.5, orange unless heat or memory is critical.
  const double load = reading->load1 / static_cast<double>(std::max<std::int64_t>(reading->cores, 1));
  if (reading->thermal == Thermal::critical || load >= 2.0 || reading->memory == Memory::critical)
    return Palette::red;
  if (reading->thermal == Thermal::serious || load >= 1.0 || reading->memory == Memory::warning)
    return Palette::orange;
  return Palette::green;
}

void SystemPulse::hold() {
  if (++holders == 1) start();
}

void SystemPulse::start() {
  if (timer_) return;
  // Reached only when no timer runs, so a repeated start() does not mark a fresh reading as
  // outdated.
  outdated_ = current_.has_value();
  std::weak_ptr<int> alive = life_;
  timer_ = queue_->repeat(0, ProcessAccess::pulseSeconds, ProcessAccess::pulseLeeway, [this, alive] {
    if (alive.lock()) readOnQueue();
  });
}

void SystemPulse::release() {
  // An unmatched release gives -1: the count stays at 0, and a timer begun by start() alone still
  // stops.
  const int remaining = holders - 1;
  holders = std::max(remaining, 0);
  if (remaining <= 0) timer_.reset();
}

void SystemPulse::sampleNow() {
  std::weak_ptr<int> alive = life_;
  queue_->async([this, alive] {
    if (alive.lock()) readOnQueue();
  });
}

// On the pulse queue: the sampler keeps the previous CPU sample, so readings never overlap. Each
// application's main process is named here, from the identities of this very reading.
void SystemPulse::readOnQueue() {
  MachinePulse reading = source_->sample();
  applications_.identify(reading.hogs, parts_.workspace);
  std::weak_ptr<int> alive = life_;
  parts_.main.onMain([this, alive, reading = std::move(reading)]() mutable {
    if (alive.lock()) publish(std::move(reading));
  });
}

void SystemPulse::publish(MachinePulse reading) {
  current_ = std::move(reading);
  // Cleared before notifying, so observers see the new reading and its flag agree.
  outdated_ = false;
  notify();
}

std::optional<Workspace::Application> SystemPulse::sameApplication(const MachinePulse::Hog& hog) const {
  if (!hog.app || !hog.applicationIdentity) return std::nullopt;
  const ProcessIdentity& shown = *hog.applicationIdentity;
  if (!identityHolds(shown, shown.pid)) return std::nullopt;
  // The folder by its own bytes: a restart opens it again, and its shown name may be repaired text.
  return Workspace::Application{shown.pid, std::filesystem::path(hog.applicationFolder.value_or(*hog.app))};
}

bool SystemPulse::identityHolds(const ProcessIdentity& recorded, std::int32_t pid) const {
  // Pids below 2 are refused because kill(2) takes 0 and negative numbers as groups of processes,
  // and 1 is init.
  if (recorded.pid < 2 || recorded.pid == parts_.processes.me || recorded.uid != parts_.processes.uid)
    return false;
  const auto now = parts_.processes.identity(pid);
  return now && *now == recorded;
}

std::optional<MachinePulse::Hog> SystemPulse::beforeTarget(const MachinePulse::Hog& hog) const {
  if (!current_) return std::nullopt;
  return PulseActionReview::findTarget(hog, current_->hogs);
}

}  // namespace ostrel

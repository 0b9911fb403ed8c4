#include "OstrelApp/Models/Pulse/SystemPulse.h"

#include <algorithm>

namespace ostrel {

SystemPulse::SystemPulse(Parts parts)
    : parts_(std::move(parts)),
      queue_(parts_.makeQueue("dev.ostrel.app.pulse")),
      worker_(parts_.makeQueue("dev.ostrel.app.pulse-restart")),
      source_(parts_.makeSource()) {}

SystemPulse::~SystemPulse() {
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
  outdated_ = current_.has_value();
  std::weak_ptr<int> alive = life_;
  timer_ = queue_->repeat(0, ProcessAccess::pulseSeconds, ProcessAccess::pulseLeeway, [this, alive] {
    if (alive.lock()) readOnQueue();
  });
}

void SystemPulse::release() {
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

// On the pulse queue: the sampler keeps the previous CPU sample, so readings never overlap.
void SystemPulse::readOnQueue() {
  MachinePulse reading = source_->sample();
  std::weak_ptr<int> alive = life_;
  parts_.main.onMain([this, alive, reading = std::move(reading)]() mutable {
    if (alive.lock()) publish(std::move(reading));
  });
}

// The identity of each application's process as the running applications know it now, so that
// quit and restart check exactly that process.
void SystemPulse::publish(MachinePulse reading) {
  // Listed once for the reading's programs, and only when some application's process is not the
  // one found before: listing them reads every process's executable. A process the reading
  // identifies as before is the same one (its pid, start and executable).
  std::optional<std::vector<Workspace::Application>> running;
  std::map<std::string, ProcessIdentity> applications;
  for (auto& hog : reading.hogs) {
    if (!hog.app) continue;
    if (const auto kept = applications_.find(*hog.app);
        kept != applications_.end() && hog.processIdentities &&
        std::find(hog.processIdentities->begin(), hog.processIdentities->end(), kept->second) !=
            hog.processIdentities->end()) {
      hog.applicationIdentity = kept->second;
      applications.insert(*kept);
      continue;
    }
    if (!running) running = parts_.workspace.runningApplications();
    const auto application =
        std::find_if(running->begin(), running->end(),
                     [&](const Workspace::Application& a) { return a.bundle.string() == *hog.app; });
    if (application != running->end())
      hog.applicationIdentity = parts_.processes.identity(application->processIdentifier);
    if (hog.applicationIdentity) applications.emplace(*hog.app, *hog.applicationIdentity);
  }
  applications_ = std::move(applications);
  current_ = std::move(reading);
  outdated_ = false;
  notify();
}

std::optional<Workspace::Application> SystemPulse::runningApplication(const std::string& bundle) const {
  for (const auto& application : parts_.workspace.runningApplications()) {
    if (application.bundle.string() == bundle) return application;
  }
  return std::nullopt;
}

std::optional<Workspace::Application> SystemPulse::sameApplication(const MachinePulse::Hog& hog) const {
  if (!hog.app || !hog.applicationIdentity) return std::nullopt;
  auto application = runningApplication(*hog.app);
  if (!application || !identityHolds(*hog.applicationIdentity, application->processIdentifier))
    return std::nullopt;
  return application;
}

bool SystemPulse::identityHolds(const ProcessIdentity& recorded, std::int32_t pid) const {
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

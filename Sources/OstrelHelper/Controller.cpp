#include "OstrelHelper/Controller.h"

#include "OstrelHelper/HelperLog.h"
#include "OstrelKit/Fans/FailsafeStore.h"
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyStore.h"
#include "OstrelKit/Fans/SafetyLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace ostrel {
namespace {

constexpr auto tickPeriod = SafetyLimits::tickPeriod;
constexpr double fanLimitRefresh = 10;   // seconds
constexpr double deadBand = 50;          // rpm
constexpr double largestDecrease = 400;  // rpm per tick period
// Mode retries a tick may wait for in all: a refused mode is tried again at the next tick rather
// than holding the control queue (the failsafe, other requests) for seconds.
constexpr auto retryWaitsPerTick = std::chrono::milliseconds(1000);

template <class... Ts>
struct Visitor : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Visitor(Ts...) -> Visitor<Ts...>;

std::unique_ptr<Sampler> makeSampler(std::stop_token stop) {
  auto sampler =
      std::make_unique<Sampler>(nullptr, SamplerScope::essential, false, Sampler::Clock{}, std::move(stop));
  sampler->parts = SamplerParts{SamplerParts::temperatures, SamplerParts::fans};
  sampler->fanLimitRefresh = fanLimitRefresh;
  return sampler;
}

bool listed(const Discovery& discovery, int fan) {
  return std::any_of(discovery.fans.begin(), discovery.fans.end(),
                     [fan](const FanDescriptor& d) { return d.index == fan; });
}

}  // namespace

Controller::Controller(FanWriter::Sleeper sleeper, std::stop_token stop, Clock clock)
    : sampler_(makeSampler(std::move(stop))),
      writer_(std::make_unique<FanWriter>(sampler_->smc(), sampler_->discovery(), std::move(sleeper))),
      engine_(SafetyLimits::forHardware(sampler_->discovery().fanTestKey)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      policyLines_({.window = std::chrono::minutes(1), .lines = 10}, [this] { return clock_(); }) {}

Controller::~Controller() {
  queue_.sync([this] { timer_.reset(); });
}

std::optional<double> Controller::nextTarget(double rpm, std::optional<double> written,
                                             std::chrono::nanoseconds elapsed) {
  if (!written) return rpm;
  if (std::fabs(rpm - *written) < deadBand) return std::nullopt;
  if (rpm > *written) return rpm;
  double periods = std::chrono::duration<double>(std::max(elapsed, std::chrono::nanoseconds(0))) /
                   std::chrono::duration<double>(tickPeriod);
  double target = std::max(rpm, *written - largestDecrease * periods);
  // Too soon for a step worth writing: the time keeps counting from the last write.
  if (target > rpm && *written - target < deadBand) return std::nullopt;
  return target;
}

void Controller::start() {
  queue_.sync([this] {
    writer_->setAllAuto();
    const auto& discovery = sampler_->discovery();
    auto essential = std::count_if(discovery.sensors.begin(), discovery.sensors.end(),
                                   [](const SensorDescriptor& sensor) { return sensor.essential; });
    HelperLog::log(fmt::format("started; {} fan(s), {} control sensors; fans set to auto",
                               discovery.fans.size(), essential));
    resumeHold();
    restore();
    timer_ = std::make_unique<RepeatingTimer>(queue_.context(), tickPeriod, tickPeriod, [this] { tick(); });
  });
}

// Before the saved policies: a hold the daemon before this one left goes on for the rest of its
// cool-down; a hold file root cannot trust holds from now; a machine at or over the ceiling, or
// one without a temperature, starts in the failsafe.
void Controller::resumeHold() {
  const auto& limits = engine_.limits();
  auto path = FailsafeStore::path();
  auto found = FailsafeStore::load(path);
  auto now = clock_();
  if (found.hold) {
    engine_.hold(found.hold->cooled);
    hold_ = *found.hold;
    HelperLog::log(fmt::format("failsafe carried over: fans on auto, policies suspended until below {:.0f} °C "
                               "for {} s ({:.0f} s passed)",
                               limits.resumeBelow, limits.coolDown.count(),
                               std::chrono::duration<double>(found.hold->cooled).count()));
    saveHold(now);
    return;
  }
  std::optional<double> watched;
  if (!found.distrusted) {
    watched = sampler_->sample().hottest();
    if (watched && *watched < limits.ceiling) return;
  }
  engine_.hold();
  hold_ = FailsafeStore::Hold{.since = std::chrono::system_clock::now(), .temperature = watched};
  if (found.distrusted) {
    HelperLog::log(fmt::format("FAILSAFE: {} is {}; fans on auto, policies suspended until below {:.0f} °C for {} s",
                               path.string(), *found.distrusted, limits.resumeBelow, limits.coolDown.count()));
  } else if (watched) {
    HelperLog::log(fmt::format("FAILSAFE: {:.1f} °C ≥ {:.0f} °C at start; fans on auto, policies suspended until "
                               "below {:.0f} °C for {} s",
                               *watched, limits.ceiling, limits.resumeBelow, limits.coolDown.count()));
  } else {
    HelperLog::log(fmt::format("FAILSAFE: no temperature readable at start; fans on auto, policies suspended "
                               "until below {:.0f} °C for {} s",
                               limits.resumeBelow, limits.coolDown.count()));
  }
  saveHold(now);
}

// The hold as it stands, for a daemon that starts after this one; a write that fails is said
// once and tried again at the next tick.
void Controller::saveHold(FanPolicyEngine::TimePoint now) {
  if (!hold_) return;
  hold_->cooled = engine_.cooled(now);
  try {
    FailsafeStore::save(*hold_, FailsafeStore::path());
    holdSaveFailed_ = false;
  } catch (const std::exception& error) {
    if (!holdSaveFailed_) HelperLog::log(fmt::format("could not save the failsafe's hold: {}", error.what()));
    holdSaveFailed_ = true;
  }
}

void Controller::endHold() {
  hold_.reset();
  try {
    FailsafeStore::clear(FailsafeStore::path());
  } catch (const std::exception& error) {
    HelperLog::log(fmt::format("could not remove the failsafe's hold: {}", error.what()));
  }
}

void Controller::restore() {
  auto damaged = [](const std::string& what) { HelperLog::log("policy file damaged: " + what); };
  for (const auto& [fan, policy] : PolicyStore::load(PolicyStore::path(), damaged)) {
    if (policy.isAuto() || !listed(sampler_->discovery(), fan)) continue;
    engine_.set(policy, fan);
    HelperLog::log(fmt::format("fan {}: restored {}", fan, policy.description()));
  }
}

std::map<int, std::string> Controller::tick() {
  // Lines the log could not take (its disk full) are written once it takes lines again.
  HelperLog::writeUnwritten();
  // A failsafe that holds counts its cool-down even while no fan has a policy.
  if (!engine_.isActive() && !engine_.suspended()) return {};
  writer_->limitRetryWaits(retryWaitsPerTick);
  Snapshot snapshot = sampler_->sample();
  lastFans_ = snapshot.fans;
  auto now = clock_();
  for (const auto& summary : policyLines_.ended()) HelperLog::log(summary);
  const bool held = engine_.suspended();
  auto failures = carryOut(engine_.tick(snapshot, now), now);
  if (engine_.suspended()) saveHold(now);
  if (engine_.suspended() != held && holdChanged_) holdChanged_(engine_.suspended());
  return failures;
}

std::map<int, std::string> Controller::apply() {
  if (!engine_.isActive() && !engine_.suspended()) return {};
  writer_->limitRetryWaits(retryWaitsPerTick);
  Snapshot snapshot = sampler_->sample();
  lastFans_ = snapshot.fans;
  return carryOut(engine_.actions(snapshot), clock_());
}

std::map<int, std::string> Controller::carryOut(const std::vector<FanPolicyEngine::Action>& actions,
                                                FanPolicyEngine::TimePoint now) {
  std::map<int, std::string> failures;
  for (const auto& action : actions) {
    std::visit(
        Visitor{
            [this, &failures, now](const FanPolicyEngine::Action::Manual& manual) {
              auto found = written_.find(manual.fan);
              std::optional<double> last;
              std::chrono::nanoseconds elapsed{0};
              if (found != written_.end()) {
                last = found->second.rpm;
                elapsed = now - found->second.at;
              }
              // The SMC, not our memory, says whether the fan is still ours at that speed: another
              // root writer may have locked the fans again or set another target.
              if (last && !writer_->holds(manual.fan, *last)) {
                HelperLog::log(fmt::format("fan {}: the SMC no longer holds {:.0f} rpm; writing it again",
                                           manual.fan, *last));
                written_.erase(manual.fan);
                last.reset();
              }
              auto target = nextTarget(manual.rpm, last, elapsed);
              if (!target) return;
              try {
                written_[manual.fan] = Written{writer_->setManual(manual.fan, *target), now};
              } catch (const std::exception& error) {
                std::string text = fmt::format("write failed: {}", error.what());
                HelperLog::log(fmt::format("fan {}: {}", manual.fan, text));
                failures[manual.fan] = text;
              }
            },
            [this](const FanPolicyEngine::Action::Auto& automatic) {
              try {
                writer_->setAuto(automatic.fan);
              } catch (const std::exception&) {
                // The fan stays as it is; the next tick hands it back again.
              }
              written_.erase(automatic.fan);
            },
            [this, now](const FanPolicyEngine::Action::Failsafe& failsafe) {
              writer_->setAllAuto();
              written_.clear();
              hold_ = FailsafeStore::Hold{.since = std::chrono::system_clock::now(),
                                          .temperature = failsafe.temperature};
              saveHold(now);
              const auto& limits = engine_.limits();
              auto seconds = limits.coolDown.count();
              if (failsafe.temperature) {
                HelperLog::log(
                    fmt::format("FAILSAFE: {:.1f} °C ≥ {:.0f} °C; fans on auto, policies suspended until "
                                "below {:.0f} °C for {} s",
                                *failsafe.temperature, limits.ceiling, limits.resumeBelow, seconds));
              } else {
                HelperLog::log(
                    fmt::format("FAILSAFE: no temperature readable; fans on auto, policies suspended until "
                                "below {:.0f} °C for {} s",
                                limits.resumeBelow, seconds));
              }
            },
            [this](const FanPolicyEngine::Action::Resume& resume) {
              endHold();
              HelperLog::log(fmt::format("cooled to {:.1f} °C; resuming fan policies", resume.temperature));
            },
        },
        action.value);
  }
  return failures;
}

void Controller::say(const std::optional<uid_t>& caller, const std::string& line) {
  for (const auto& summary : policyLines_.ended()) HelperLog::log(summary);
  // Root's own changes (a policy root or the daemon set) are kept across rotations with the start
  // and failsafe lines; a user's are limited per account and not kept.
  if (!caller || *caller == 0) {
    HelperLog::log(line, HelperLog::Kind::change);
  } else if (policyLines_.admit(fmt::format("policy lines of uid {}", *caller))) {
    HelperLog::log(line);
  }
}

void Controller::setPolicy(const FanPolicy& policy, int fan, std::optional<uid_t> caller) {
  policy.validate();
  const auto& discovery = sampler_->discovery();
  std::vector<int> fans;
  if (fan == -1) {
    for (const auto& descriptor : discovery.fans) fans.push_back(descriptor.index);
  } else if (listed(discovery, fan)) {
    fans.push_back(fan);
  } else {
    throw FanControlError::noSuchFan(fan);
  }

  // The engine never drives a fan whose maximum speed is unknown, so a policy for it would be
  // answered with success and never carried out: refused here instead, before anything changes.
  if (!policy.isAuto()) {
    for (int index : fans) {
      auto reason = unusableLimits(index);
      if (!reason) continue;
      std::string text = fmt::format("write failed: {}", *reason);
      say(caller, fmt::format("fan {}: {}", index, text));
      say(caller, fmt::format("fan {}: {} not applied", index, policy.description()));
      throw FanControlError::helper(fmt::format("fan {}: {}", index, text));
    }
  }

  auto previous = engine_;
  for (int index : fans) {
    engine_.set(policy, index);
    // What was written last and when stays known, so that a new policy lowers the fan no faster
    // than the clock allows.
    if (policy.isAuto()) {
      written_.erase(index);
      try {
        writer_->setAuto(index);
      } catch (const std::exception& error) {
        HelperLog::log(fmt::format("fan {}: auto failed ({}); resetting all fans", index, error.what()));
        writer_->setAllAuto();
      }
    }
    say(caller, fmt::format("fan {}: {}", index, policy.description()));
  }
  if (!engine_.isActive() && discovery.fanTestKey) writer_->setAllAuto();

  // Applied at once, so that a policy that cannot reach its fan is refused rather than answered
  // with success and then failing every tick; applying counts nothing toward the failsafe.
  auto failures = apply();
  for (int index : fans) {
    auto failed = failures.find(index);
    if (failed == failures.end()) continue;
    undo(previous, fans);
    say(caller, fmt::format("fan {}: {} not applied", index, policy.description()));
    throw FanControlError::helper(fmt::format("fan {}: {}", index, failed->second));
  }

  try {
    // The same policies asked again (a caller repeating itself) leave the file as it is.
    if (engine_.policies() != previous.policies() || !std::filesystem::exists(PolicyStore::path())) {
      PolicyStore::save(engine_.policies(), PolicyStore::path());
    }
  } catch (const std::exception& error) {
    // Undone, so the caller's "failed" is the truth; the next tick drives the fans by the
    // policies that are still saved.
    undo(previous, fans);
    HelperLog::log(fmt::format("could not save policies: {}", error.what()));
    throw FanControlError::helper(fmt::format("could not save policies: {}", error.what()));
  }
  if (engine_.suspended() && !policy.isAuto()) heldBack(policy, fans, caller);
}

std::optional<std::string> Controller::unusableLimits(int fan) const {
  try {
    FanWriter::Limits limits = writer_->limits(fan);
    if (std::isfinite(limits.max) && limits.max > 0) return std::nullopt;
    return fmt::format("no usable maximum speed (max {})", limits.max);
  } catch (const std::exception& error) {
    // A fan the SMC has no keys for (a count that says more fans than it has).
    return error.what();
  }
}

// While the failsafe holds, a policy that would lower a fan waits for the cool-down: said once per
// request and fan, so that a caller toggling policies shows in the log.
void Controller::heldBack(const FanPolicy& policy, const std::vector<int>& fans,
                          const std::optional<uid_t>& caller) {
  const auto& limits = engine_.limits();
  for (int index : fans) {
    auto fan = std::find_if(lastFans_.begin(), lastFans_.end(),
                            [&](const FanReading& reading) { return reading.id == index; });
    if (fan != lastFans_.end() && FanPolicyEngine::fullCooling(policy, *fan)) continue;
    say(caller, fmt::format("fan {}: {} held back: the failsafe holds the fans until below {:.0f} °C for {} s",
                               index, policy.description(), limits.resumeBelow, limits.coolDown.count()));
  }
}

// Back to the policies before a change to `fans`: those fans get their old policy written in full
// at the next tick, or go back to automatic control now when they had none. The failsafe's state
// stays as it is now: undoing a change never undoes the failsafe.
void Controller::undo(const FanPolicyEngine& previous, const std::vector<int>& fans) {
  for (int index : fans) {
    auto old = previous.policies().find(index);
    engine_.set(old != previous.policies().end() ? old->second : FanPolicy::automatic(), index);
    written_.erase(index);
    if (engine_.policies().contains(index)) continue;
    try {
      writer_->setAuto(index);
    } catch (const std::exception&) {
      writer_->setAllAuto();
      written_.clear();
    }
  }
  if (!engine_.isActive() && sampler_->discovery().fanTestKey) writer_->setAllAuto();
}

void Controller::onHoldChange(std::function<void(bool held)> told) {
  queue_.sync([this, &told] { holdChanged_ = std::move(told); });
}

std::optional<HelperProtocol::Failsafe> Controller::failsafe() const {
  if (!engine_.suspended()) return std::nullopt;
  const auto& limits = engine_.limits();
  return HelperProtocol::Failsafe{.ceiling = limits.ceiling,
                                  .resumeBelow = limits.resumeBelow,
                                  .coolDown = std::chrono::duration<double>(limits.coolDown).count(),
                                  .cooled = std::chrono::duration<double>(engine_.cooled(clock_())).count()};
}

void Controller::shutdown(const std::string& reason) {
  queue_.sync([this, &reason] {
    timer_.reset();
    writer_->setAllAuto();
    for (const auto& summary : policyLines_.flush()) HelperLog::log(summary);
    HelperLog::log(reason + "; fans returned to auto");
  });
}

}  // namespace ostrel

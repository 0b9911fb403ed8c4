#include "OstrelKit/Fans/FanPolicyEngine.h"

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

// Limits that were never read arrive as 0; bounding a speed by them would stop the fan.
bool limitsKnown(const FanReading& fan) {
  return std::isfinite(fan.max) && fan.max > 0;
}

}  // namespace

FanPolicyEngine::FanPolicyEngine(SafetyLimits limits) : limits_(limits) {}

void FanPolicyEngine::set(const FanPolicy& policy, int fan) {
  if (policy.isAuto()) {
    policies_.erase(fan);
  } else {
    policies_.insert_or_assign(fan, policy);
  }
}

bool FanPolicyEngine::fullCooling(const FanPolicy& policy, const FanReading& fan) {
  const FanPolicy::Fixed* fixed = policy.asFixed();
  return limitsKnown(fan) && fixed && (std::isinf(fixed->rpm) || fixed->rpm >= 0.95 * fan.max);
}

std::vector<FanPolicyEngine::Action> FanPolicyEngine::fullCoolingActions(const Snapshot& snapshot) const {
  std::vector<Action> actions;
  for (const FanReading& fan : snapshot.fans) {
    auto found = policies_.find(fan.id);
    if (found != policies_.end() && fullCooling(found->second, fan)) actions.push_back(Action::manual(fan.id, fan.max));
  }
  return actions;
}

std::vector<FanPolicyEngine::Action> FanPolicyEngine::policyActions(const Snapshot& snapshot) const {
  std::vector<Action> actions;
  for (const FanReading& fan : snapshot.fans) {
    auto found = policies_.find(fan.id);
    if (found == policies_.end() || found->second.isAuto()) continue;
    if (!limitsKnown(fan)) {
      actions.push_back(Action::automatic(fan.id));
    } else if (const FanPolicy::Fixed* fixed = found->second.asFixed()) {
      actions.push_back(Action::manual(fan.id, boundedSpeed(fixed->rpm, fan.min, fan.max)));
    } else if (const FanCurve* curve = found->second.asCurve()) {
      // A curve with nothing to read must not drive its fan.
      std::optional<double> temperature = snapshot.temperature(curve->sensor);
      if (temperature) {
        actions.push_back(Action::manual(fan.id, curve->rpm(*temperature, fan.min, fan.max)));
      } else {
        actions.push_back(Action::automatic(fan.id));
      }
    }
  }
  return actions;
}

std::vector<FanPolicyEngine::Action> FanPolicyEngine::actions(const Snapshot& snapshot) const {
  return suspended_ ? fullCoolingActions(snapshot) : policyActions(snapshot);
}

void FanPolicyEngine::hold(std::chrono::nanoseconds cooled) {
  suspended_ = true;
  hotSince_.reset();
  coolSince_.reset();
  carried_ = std::max(cooled, std::chrono::nanoseconds(0));
}

std::chrono::nanoseconds FanPolicyEngine::cooled(TimePoint now) const {
  if (!suspended_) return std::chrono::nanoseconds(0);
  if (!coolSince_) return carried_;
  return carried_ + std::max(now - *coolSince_, TimePoint::duration(0));
}

std::vector<FanPolicyEngine::Action> FanPolicyEngine::tick(const Snapshot& snapshot, TimePoint now) {
  std::optional<double> watched = snapshot.hottest();
  if (suspended_) {
    // Whatever the policies are now (none, flat out, or any other): only a cool machine ends it.
    bool cool = watched && *watched < limits_.resumeBelow;
    if (!cool) {
      coolSince_.reset();
      carried_ = std::chrono::nanoseconds(0);
      return fullCoolingActions(snapshot);
    }
    if (!coolSince_) coolSince_ = now;
    if (cooled(now) < limits_.coolDown) return fullCoolingActions(snapshot);
    suspended_ = false;
    hotSince_.reset();
    coolSince_.reset();
    carried_ = std::chrono::nanoseconds(0);
    std::vector<Action> actions{Action::resume(*watched)};
    for (Action& action : policyActions(snapshot)) actions.push_back(std::move(action));
    return actions;
  }
  std::vector<Action> fullCooling = fullCoolingActions(snapshot);
  // No policy, or every policy already runs its fan flat out: nothing the failsafe could add.
  if (fullCooling.size() == policies_.size()) {
    hotSince_.reset();
    return policyActions(snapshot);
  }

  // Without a temperature the failsafe cannot tell the machine is safe, so it counts as hot.
  bool hot = !watched || !(*watched < limits_.ceiling);
  if (!hot) {
    hotSince_.reset();
    return policyActions(snapshot);
  }
  if (!hotSince_) hotSince_ = now;
  if (now - *hotSince_ < limits_.triggerTime) return policyActions(snapshot);
  hold();
  std::vector<Action> actions{Action::failsafe(watched)};
  for (Action& action : fullCooling) actions.push_back(std::move(action));
  return actions;
}

}  // namespace ostrel

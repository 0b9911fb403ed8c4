#pragma once

#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Fans/SafetyLimits.h"
#include "OstrelKit/Model/Snapshot.h"

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace ostrel {

// Turns the per-fan policies into fan actions at each tick, under a failsafe: when the watched
// temperature (the snapshot's hottest) stays at or above the ceiling for the trigger time, every
// policy is suspended and the fans go back to automatic control, except those the user already runs
// flat out, which are held at their maximum; the policies resume once the machine has stayed below
// the resume point for the cool-down. It decides and never writes; its owner carries the actions
// out in the order returned.
//
// Its counts advance with the time each tick is given, never with the number of ticks or of
// requests: a policy changed in between asks for actions(), which counts nothing. Once suspended,
// only the cool-down ends it: no change of policy does, not even every fan handed back to automatic
// control, so a caller that toggles between automatic and a low speed cannot undo the failsafe.
// Policies set meanwhile are stored and wait for the resume, except a fan asked to run flat out,
// which lowers nothing and runs flat out at once.
//
// A tick that cannot see any temperature counts as hot, and while suspended it never counts as
// cool: a failsafe that has gone blind hands the fans back instead of keeping them under manual
// control. A fan whose maximum speed is unknown (not a positive number, as when its limits could
// not be read) is never driven: its policy gives auto(fan).
class FanPolicyEngine {
 public:
  struct Action {
    // Take the fan under manual control and aim it at rpm.
    struct Manual {
      int fan = 0;
      double rpm = 0;
      bool operator==(const Manual&) const = default;
    };
    // Hand that one fan back to automatic control.
    struct Auto {
      int fan = 0;
      bool operator==(const Auto&) const = default;
    };
    // Put every fan on automatic control and forget the speeds written. The temperature that
    // tripped it, absent when none could be read.
    struct Failsafe {
      std::optional<double> temperature;
      bool operator==(const Failsafe&) const = default;
    };
    // The policies take over again; the temperature the machine cooled to.
    struct Resume {
      double temperature = 0;
      bool operator==(const Resume&) const = default;
    };

    std::variant<Manual, Auto, Failsafe, Resume> value;

    static Action manual(int fan, double rpm) { return {Manual{fan, rpm}}; }
    static Action automatic(int fan) { return {Auto{fan}}; }
    static Action failsafe(std::optional<double> temperature) { return {Failsafe{temperature}}; }
    static Action resume(double temperature) { return {Resume{temperature}}; }

    bool operator==(const Action&) const = default;
  };

  using TimePoint = std::chrono::steady_clock::time_point;

  explicit FanPolicyEngine(SafetyLimits limits);

  // Never holds an auto policy.
  const FanPolicyMap& policies() const { return policies_; }
  const SafetyLimits& limits() const { return limits_; }
  // True while the failsafe holds the policies.
  bool suspended() const { return suspended_; }
  // At least one stored policy.
  bool isActive() const { return !policies_.empty(); }

  // auto removes the fan's entry, anything else replaces it; stored as given (the caller
  // validates). Never ends a suspension.
  void set(const FanPolicy& policy, int fan);
  // Whether `policy` for `fan` would run it flat out (so the failsafe lets it through): a fixed
  // speed of at least 95 % of the fan's maximum, or infinite.
  static bool fullCooling(const FanPolicy& policy, const FanReading& fan);

  // One step at `now` (never earlier than the last): the actions for this snapshot, failsafe or
  // resume first when the state changes. While suspended it counts the cool-down even with no
  // policy left, so its owner ticks it while isActive() or suspended().
  std::vector<Action> tick(const Snapshot& snapshot, TimePoint now);
  // The actions for this snapshot in the state as it is, counting nothing: what a changed policy
  // needs at once.
  std::vector<Action> actions(const Snapshot& snapshot) const;

  // Suspends the policies as a fired failsafe does (without its action: the owner hands the fans
  // back itself), with `cooled` of the cool-down already passed: a hold carried over from an
  // earlier run, or a start on a machine too hot or blind to trust.
  void hold(std::chrono::nanoseconds cooled = {});
  // How much of the cool-down has passed at `now` while suspended (zero once a reading was not
  // cool; a carried-over part until the next reading).
  std::chrono::nanoseconds cooled(TimePoint now) const;

 private:
  std::vector<Action> fullCoolingActions(const Snapshot& snapshot) const;
  std::vector<Action> policyActions(const Snapshot& snapshot) const;

  FanPolicyMap policies_;
  SafetyLimits limits_;
  bool suspended_ = false;
  std::optional<TimePoint> hotSince_;
  std::optional<TimePoint> coolSince_;
  std::chrono::nanoseconds carried_{0};  // cool-down passed before coolSince_ (a restored hold)
};

}  // namespace ostrel

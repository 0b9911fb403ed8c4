#pragma once

#include "CleanKit/Pulse/MachinePulse.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The judgement of a quit or restart a few seconds after it: whether the program stopped, came
// back, or gave memory back, with the numbers before and after. It claims an improvement only
// when the two readings can be compared and the numbers show it.
struct PulseActionReview {
  enum class Action { quit, restart };
  enum class Outcome { stopped, stillRunning, notReopened, memoryDecreased, noClearDecrease, unavailable };

  Action action = Action::quit;
  std::string program;  // the target's display name
  Outcome outcome = Outcome::unavailable;
  double seconds = 0;  // between the two readings
  std::int64_t beforeMemoryKB = 0;
  std::optional<std::int64_t> afterMemoryKB = std::nullopt;  // absent when not found afterwards
  double loadBefore = 0;
  double loadAfter = 0;
  MachinePulse::Memory memoryBefore = MachinePulse::Memory::normal;
  MachinePulse::Memory memoryAfter = MachinePulse::Memory::normal;
  MachinePulse::Thermal thermalBefore = MachinePulse::Thermal::nominal;
  MachinePulse::Thermal thermalAfter = MachinePulse::Thermal::nominal;

  PulseActionReview() = default;
  // `target` is the program as it was before; `afterTarget` the same program found afterwards (by
  // id) or nothing; `inventoryAvailable` whether the list it was looked for in could be taken.
  // The outcome is `unavailable` when that list was not available, either load is negative or not
  // finite, the readings lie under 1 s or over 180 s apart (or not a finite time), a memory figure
  // is negative, or the program found afterwards is another one.
  PulseActionReview(Action action, const MachinePulse::Hog& target, const MachinePulse& before,
                    const MachinePulse& after, const std::optional<MachinePulse::Hog>& afterTarget,
                    bool inventoryAvailable);

  std::string summary() const;  // one sentence for the outcome
  std::string detail() const;   // what changed, or that nothing is claimed

  // The first program of `hogs` with the target's id (the name does not count).
  static std::optional<MachinePulse::Hog> findTarget(const MachinePulse::Hog& target,
                                                     const std::vector<MachinePulse::Hog>& hogs);

  bool operator==(const PulseActionReview&) const = default;
};

std::string_view rawValue(PulseActionReview::Action action);
std::string_view rawValue(PulseActionReview::Outcome outcome);
std::optional<PulseActionReview::Action> reviewAction(std::string_view raw);
std::optional<PulseActionReview::Outcome> reviewOutcome(std::string_view raw);

// One object with the field names as keys, enumerations as their case names; "afterMemoryKB" is
// left out when absent. Decoding throws CleanKitError for a missing field or an unknown case name.
void to_json(nlohmann::json& json, const PulseActionReview& review);
void from_json(const nlohmann::json& json, PulseActionReview& review);

}  // namespace ostrel

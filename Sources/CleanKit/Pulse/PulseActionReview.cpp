/*
 * Compares two readings of the machine, one from before and one from after a program was told to
 * quit or restart, and turns the difference into a verdict with wording for the user. The
 * constructor copies the figures out of both readings and lets judge choose the outcome once;
 * summary and detail then only read the stored fields. JSON carries that outcome along, so a
 * decoded review keeps the verdict it was written with and is not judged again.
 */
#include "CleanKit/Pulse/PulseActionReview.h"

#include "CleanKit/Format/MemoryFormat.h"
#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/RawText.h"
#include "OstrelL10n/L10n.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace ostrel {
namespace {

// The words stand in the order of the Action enumerators. One array serves both writing and
// reading, so changing a word makes JSON written earlier fail to decode.
constexpr std::array<std::string_view, 2> actionNames = {"quit", "restart"};
constexpr std::array<std::string_view, 6> outcomeNames = {
    "stopped", "stillRunning", "notReopened", "memoryDecreased", "noClearDecrease", "unavailable"};

// A decrease counts when it is at least 32 MiB and at least 5 % of what the program held.
constexpr std::int64_t clearDecreaseKB = 32'768;
// The two limits meet at 655,360 KiB (32,768 / 0.05): below that size the fixed amount decides,
// above it the share does.
constexpr double clearDecreaseShare = 0.05;

bool usableLoad(double load) {
  return std::isfinite(load) && load >= 0;
}

// The order of the checks matters: unusable input is ruled out first, because an absent
// afterTarget means the program is gone only if the list it was looked for in could be taken.
PulseActionReview::Outcome judge(PulseActionReview::Action action, const MachinePulse::Hog& target,
                                 const MachinePulse& before, const MachinePulse& after,
                                 const std::optional<MachinePulse::Hog>& afterTarget, bool inventoryAvailable,
                                 double seconds) {
  using Outcome = PulseActionReview::Outcome;
  if (!inventoryAvailable || !usableLoad(before.load1) || !usableLoad(after.load1))
    return Outcome::unavailable;
  // Both ends are allowed, so exactly 1 s and exactly 180 s pass. A clock set back between the
  // readings can give a negative time, which ends here too.
  if (!std::isfinite(seconds) || seconds < 1.0 || seconds > 180.0) return Outcome::unavailable;
  if (target.memoryKB < 0) return Outcome::unavailable;
  if (afterTarget && (afterTarget->memoryKB < 0 || afterTarget->id != target.id)) return Outcome::unavailable;
  // Past the checks above, a quit is judged by presence alone; the size of the memory figures
  // counts only for a restart.
  if (action == PulseActionReview::Action::quit)
    return afterTarget ? Outcome::stillRunning : Outcome::stopped;
  if (!afterTarget) return Outcome::notReopened;
  // Negative when the program grew, which fails the first test below. From 1,000,000 KiB down to
  // 960,000 the decrease of 40,000 passes 32,768 but not the 5 % of 50,000, so it is not clear;
  // down to 940,000 it is 60,000 and passes both.
  const double decrease = static_cast<double>(target.memoryKB) - static_cast<double>(afterTarget->memoryKB);
  const bool clear = decrease >= static_cast<double>(clearDecreaseKB) &&
                     static_cast<double>(target.memoryKB) * clearDecreaseShare <= decrease;
  return clear ? Outcome::memoryDecreased : Outcome::noClearDecrease;
}

}  // namespace

PulseActionReview::PulseActionReview(Action action, const MachinePulse::Hog& target,
                                     const MachinePulse& before, const MachinePulse& after,
                                     const std::optional<MachinePulse::Hog>& afterTarget,
                                     bool inventoryAvailable)
    : action(action),
      program(target.name),
      seconds(secondsSince1970(after.sampled) - secondsSince1970(before.sampled)),
      beforeMemoryKB(target.memoryKB),
      afterMemoryKB(afterTarget ? std::optional(afterTarget->memoryKB) : std::nullopt),
      loadBefore(before.load1),
      loadAfter(after.load1),
      memoryBefore(before.memory),
      memoryAfter(after.memory),
      thermalBefore(before.thermal),
      thermalAfter(after.thermal) {
  // Set in the body, not in the initialiser list: outcome is declared before seconds, so judging
  // there would read seconds before it has a value.
  outcome = judge(action, target, before, after, afterTarget, inventoryAvailable, seconds);
}

std::string PulseActionReview::summary() const {
  switch (outcome) {
    case Outcome::stopped:
      return tr("%1$@ has stopped.", program);
    case Outcome::stillRunning:
      return tr("%1$@ is still running; no improvement is confirmed.", program);
    case Outcome::notReopened:
      return tr("%1$@ has not reopened; this is not a successful restart.", program);
    // A review made by the constructor has an after figure whenever it gets this outcome; the
    // fallback to 0 serves one that was decoded without the key.
    case Outcome::memoryDecreased:
      return tr("%1$@ memory use decreased: %2$@ → %3$@.", program,
                MemoryFormat::stringFromKibibytes(beforeMemoryKB),
                MemoryFormat::stringFromKibibytes(afterMemoryKB.value_or(0)));
    case Outcome::noClearDecrease:
      return tr("%1$@ reopened, but its memory use has not clearly decreased.", program);
    case Outcome::unavailable:
      break;
  }
  return tr("The follow-up readings cannot be compared. Check again.");
}

std::string PulseActionReview::detail() const {
  // The figures are stored even for an unavailable outcome and may be negative or not finite
  // there, so they are left out of the text.
  if (outcome == Outcome::unavailable) return tr("No performance improvement is claimed.");
  const std::string changes =
      tr("Memory pressure: %1$@ → %2$@. Thermal pressure: %3$@ → %4$@. One-minute load: %5$@ → %6$@.",
         MachinePulse::memoryName(memoryBefore), MachinePulse::memoryName(memoryAfter),
         MachinePulse::thermalName(thermalBefore), MachinePulse::thermalName(thermalAfter),
         fmt::format("{:.1f}", loadBefore), fmt::format("{:.1f}", loadAfter));
  return MachinePulse::sentences(
      changes, tr("This is a short follow-up; swap and load averages may take longer to change."));
}

std::optional<MachinePulse::Hog> PulseActionReview::findTarget(const MachinePulse::Hog& target,
                                                               const std::vector<MachinePulse::Hog>& hogs) {
  for (const auto& hog : hogs) {
    if (hog.id == target.id) return hog;
  }
  return std::nullopt;
}

std::string_view rawValue(PulseActionReview::Action action) {
  return RawText::of(action, actionNames);
}

std::string_view rawValue(PulseActionReview::Outcome outcome) {
  return RawText::of(outcome, outcomeNames);
}

std::optional<PulseActionReview::Action> reviewAction(std::string_view raw) {
  return RawText::parse<PulseActionReview::Action>(raw, actionNames);
}

std::optional<PulseActionReview::Outcome> reviewOutcome(std::string_view raw) {
  return RawText::parse<PulseActionReview::Outcome>(raw, outcomeNames);
}

void to_json(nlohmann::json& json, const PulseActionReview& review) {
  json = {{"action", std::string(rawValue(review.action))},
          {"program", review.program},
          {"outcome", std::string(rawValue(review.outcome))},
          {"seconds", review.seconds},
          {"beforeMemoryKB", review.beforeMemoryKB},
          {"loadBefore", review.loadBefore},
          {"loadAfter", review.loadAfter},
          {"memoryBefore", review.memoryBefore},
          {"memoryAfter", review.memoryAfter},
          {"thermalBefore", review.thermalBefore},
          {"thermalAfter", review.thermalAfter}};
  if (review.afterMemoryKB) json["afterMemoryKB"] = *review.afterMemoryKB;
}

void from_json(const nlohmann::json& json, PulseActionReview& review) {
  using namespace JsonRead;
  // Starts from defaults so that an earlier afterMemoryKB does not survive when the key is
  // missing.
  review = PulseActionReview{};
  review.action = RawText::read<PulseActionReview::Action>(required(json, "action"), actionNames, "action");
  review.program = string(required(json, "program"), "program");
  review.outcome =
      RawText::read<PulseActionReview::Outcome>(required(json, "outcome"), outcomeNames, "outcome");
  review.seconds = number(required(json, "seconds"), "seconds");
  review.beforeMemoryKB = int64(required(json, "beforeMemoryKB"), "beforeMemoryKB");
  if (const auto* value = optional(json, "afterMemoryKB"))
    review.afterMemoryKB = int64(*value, "afterMemoryKB");
  review.loadBefore = number(required(json, "loadBefore"), "loadBefore");
  review.loadAfter = number(required(json, "loadAfter"), "loadAfter");
  review.memoryBefore = required(json, "memoryBefore").get<MachinePulse::Memory>();
  review.memoryAfter = required(json, "memoryAfter").get<MachinePulse::Memory>();
  review.thermalBefore = required(json, "thermalBefore").get<MachinePulse::Thermal>();
  review.thermalAfter = required(json, "thermalAfter").get<MachinePulse::Thermal>();
}

}  // namespace ostrel

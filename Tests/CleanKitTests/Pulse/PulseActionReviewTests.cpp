/*
 * Checks the verdict drawn from one machine reading before and one after a program was quit or
 * restarted. Two small builders make a reading and a program with just the figures a case needs;
 * the tests hand them to the review's constructor and look at the outcome, the texts built from it
 * and its JSON form. Comparability comes first: a bad time gap, bad figures, another program's id
 * or a missing inventory give unavailable, whatever the action would otherwise have shown.
 */
#include "CleanKit/Pulse/PulseActionReview.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "CleanKit/Model/CleanKitError.h"
#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Action = PulseActionReview::Action;
using Outcome = PulseActionReview::Outcome;

// The time is an offset in seconds from a fixed base, so no real clock takes part. Fields not set
// here keep their defaults, which the detail text prints as normal.
MachinePulse actionReading(double at, double load = 1.0) {
  MachinePulse pulse;
  pulse.sampled = testing::at(1'765'000'000 + at);
  pulse.load1 = load;
  return pulse;
}

// The id is set apart from the name because the review goes by id: a case can offer a program
// still called editor that must count as another one.
MachinePulse::Hog target(std::int64_t memoryKB, std::string id = "cmd:editor|") {
  auto hog = testing::hog("editor", 10, memoryKB);
  hog.id = std::move(id);
  return hog;
}

TEST(PulseActionReview, OutcomesByActionAndNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    Action action;
    std::int64_t before;
    std::optional<MachinePulse::Hog> after;
    double seconds;
    bool inventory;
    double loadAfter;
    Outcome outcome;
  };
  // A drop must pass two bars. 1,000,000 to 967,232 KB frees 32,768 KB, exactly 32 MiB, but only
  // 3.3 %; the same amount off 600,000 is 5.5 % and counts. 30,000 off 200,000 is 15 % yet under
  // 32 MiB, so it does not. The limits of the time apart, 1 and 180 seconds, both belong to the
  // range.
  const Row rows[] = {
      {"quit, gone", Action::quit, 1000, std::nullopt, 5, true, 1, Outcome::stopped},
      {"quit, still there whatever its memory", Action::quit, 1000, target(10), 5, true, 1,
       Outcome::stillRunning},
      {"restart, gone", Action::restart, 1000, std::nullopt, 5, true, 1, Outcome::notReopened},
      {"restart, 32 MiB but 3.3 %", Action::restart, 1'000'000, target(967'232), 5, true, 1,
       Outcome::noClearDecrease},
      {"restart, 32 MiB and over 5 %", Action::restart, 600'000, target(567'232), 5, true, 1,
       Outcome::memoryDecreased},
      {"restart, 15 % under 32 MiB", Action::restart, 200'000, target(170'000), 5, true, 1,
       Outcome::noClearDecrease},
      {"restart, grew", Action::restart, 200'000, target(900'000), 5, true, 1, Outcome::noClearDecrease},
      {"exactly one second", Action::quit, 1000, std::nullopt, 1.0, true, 1, Outcome::stopped},
      {"exactly 180 seconds", Action::quit, 1000, std::nullopt, 180.0, true, 1, Outcome::stopped},
      {"0.9 seconds", Action::quit, 1000, std::nullopt, 0.9, true, 1, Outcome::unavailable},
      {"180.1 seconds", Action::quit, 1000, std::nullopt, 180.1, true, 1, Outcome::unavailable},
      {"no inventory although gone", Action::quit, 1000, std::nullopt, 5, false, 1, Outcome::unavailable},
      {"another program after", Action::restart, 1000, target(10, "cmd:other|"), 5, true, 1,
       Outcome::unavailable},
      {"another program after a quit", Action::quit, 1000, target(10, "cmd:other|"), 5, true, 1,
       Outcome::unavailable},
      {"negative load", Action::quit, 1000, std::nullopt, 5, true, -0.1, Outcome::unavailable},
      {"load no number", Action::quit, 1000, std::nullopt, 5, true, nan, Outcome::unavailable},
      {"negative memory before", Action::quit, -1, std::nullopt, 5, true, 1, Outcome::unavailable},
      {"negative memory after", Action::restart, 1000, target(-5), 5, true, 1, Outcome::unavailable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PulseActionReview review(row.action, target(row.before), actionReading(0),
                                   actionReading(row.seconds, row.loadAfter), row.after, row.inventory);
    EXPECT_EQ(review.outcome, row.outcome);
    // The gap is reported even when the outcome is unavailable. It needs a tolerance because
    // doubles near 1.765 billion lie about 2.4e-7 apart, so an offset such as 0.9 is not held
    // exactly.
    EXPECT_NEAR(review.seconds, row.seconds, 1e-6);
    EXPECT_EQ(review.afterMemoryKB.has_value(), row.after.has_value());
  }
  // Kept out of the table because EXPECT_NEAR cannot hold against NaN, so the check of the seconds
  // there would fail.
  const PulseActionReview notANumber(Action::quit, target(1), actionReading(0), actionReading(nan),
                                     std::nullopt, true);
  EXPECT_EQ(notANumber.outcome, Outcome::unavailable) << "a time apart that is no number";
}

TEST(PulseActionReview, SummaryAndDetailTexts) {
  testing::LanguageScope english(Language::english);
  auto before = actionReading(0, 2.345);
  before.memory = MachinePulse::Memory::warning;
  before.thermal = MachinePulse::Thermal::fair;
  auto after = actionReading(6, 1.0);
  // 600,000 / 1024 is 585.9 and 567,232 / 1024 is 553.9, hence 586 and 554 MiB in the summary.
  const PulseActionReview decreased(Action::restart, target(600'000), before, after, target(567'232), true);
  EXPECT_EQ(decreased.summary(), "editor memory use decreased: 586 MiB → 554 MiB.");
  EXPECT_EQ(decreased.detail(),
            "Memory pressure: tight → normal. Thermal pressure: warm → normal. One-minute load: 2.3 → 1.0. "
            "This is a "
            "short follow-up; memory use and load averages may take longer to change.");
  EXPECT_EQ(PulseActionReview(Action::quit, target(1), before, after, std::nullopt, true).summary(),
            "editor has stopped.");
  EXPECT_EQ(PulseActionReview(Action::quit, target(1), before, after, target(1), true).summary(),
            "editor is still running; no improvement is confirmed.");
  EXPECT_EQ(PulseActionReview(Action::restart, target(1), before, after, std::nullopt, true).summary(),
            "editor has not reopened; this is not a successful restart.");
  EXPECT_EQ(PulseActionReview(Action::restart, target(1), before, after, target(1), true).summary(),
            "editor reopened, but its memory use has not clearly decreased.");
  // The program is gone, which would read as stopped, but without an inventory its absence proves
  // nothing.
  const PulseActionReview unavailable(Action::quit, target(1), before, after, std::nullopt, false);
  EXPECT_EQ(unavailable.summary(), "The follow-up readings cannot be compared. Check again.");
  EXPECT_EQ(unavailable.detail(), "No performance improvement is claimed.");
}

TEST(PulseActionReview, FindsTheTargetByIdAndTravelsAsJson) {
  // Same name, other id: it must not be taken for the target. The right one is found although its
  // memory differs, 7 KB against 1.
  auto sameName = target(5, "cmd:editor|/elsewhere");
  auto same = target(7);
  EXPECT_EQ(PulseActionReview::findTarget(target(1), {sameName, same}), same);
  EXPECT_FALSE(PulseActionReview::findTarget(target(1), {sameName}));

  const PulseActionReview stopped(Action::quit, target(1000), actionReading(0), actionReading(5),
                                  std::nullopt, true);
  const nlohmann::json json = stopped;
  EXPECT_FALSE(json.contains("afterMemoryKB"));
  EXPECT_EQ(json["action"], "quit");
  EXPECT_EQ(json["outcome"], "stopped");
  EXPECT_EQ(json.get<PulseActionReview>(), stopped);
  const PulseActionReview reopened(Action::restart, target(1000), actionReading(0), actionReading(5),
                                   target(10), true);
  EXPECT_EQ(nlohmann::json(reopened).get<PulseActionReview>(), reopened);
  // An outcome word outside the known set must raise an error, not turn into some default outcome.
  nlohmann::json unknown = json;
  unknown["outcome"] = "improved";
  EXPECT_THROW(unknown.get<PulseActionReview>(), CleanKitError);
  EXPECT_FALSE(reviewAction("Quit"));
  EXPECT_EQ(reviewOutcome("noClearDecrease"), Outcome::noClearDecrease);
}

}  // namespace
}  // namespace ostrel

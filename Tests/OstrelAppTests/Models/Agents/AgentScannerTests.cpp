/*
 * Checks AgentScanner from the request, through the diagnosis on a worker, to the report it keeps.
 * The fixture hands the scanner a small diagnosis that counts its runs and builds a report from
 * the fixture's fields, so a test sets those fields first, asks for a scan and then runs the loop.
 * Holding the workers gives a test time to stop a scan, change the language or ask again while
 * work is under way. The last test passes no diagnosis and runs the scanner's own one on a home
 * that touches a silent network share.
 */
#include "OstrelApp/Models/Agents/AgentScanner.h"

#include "Platform/SystemPaths.h"
#include "Support/HangingShare.h"
#include "Support/LanguageScope.h"
#include "Support/MonitorFakes.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace ostrel {
namespace {

using testing::FakeLoop;
using testing::LanguageScope;

AgentItem item(const std::string& id, std::optional<Severity> severity, std::vector<Action> actions = {}) {
  AgentItem result{id, Area::hooks, "claude", "name " + id, "detail"};
  result.severity = severity;
  result.actions = std::move(actions);
  return result;
}

// The list of steps is empty, so performing such an action has nothing to run; the tests look only
// at how the scanner chooses actions and records their outcome.
Action action(const std::string& id, ActionKind kind, bool bulk) {
  return Action{id, kind, "title " + id, "summary", {}, false, bulk};
}

// The diagnosis given to the scanner reads the other members through this, so the scanner is
// declared last: it is built after them and destroyed before them.
class AgentScannerTest : public ::testing::Test {
 protected:
  FakeLoop loop;
  LanguageScope english{Language::english};
  int diagnoses = 0;
  // The tag the next report carries: the language in force when the diagnosis started, as the
  // doctor does, unless a test fixes one.
  std::optional<std::optional<std::string>> language;
  std::vector<AgentItem> items;
  // Called in the middle of a diagnosis, when diagnoses already counts that run, so a hook can act
  // on one particular run by its number.
  std::function<void()> duringDiagnosis;
  AgentScanner scanner{loop, [this] {
                         ++diagnoses;
                         // Read before the hook runs, so a hook that changes the language leaves
                         // this report tagged with the one the diagnosis started in.
                         const std::string started = AgentScanner::languageCode();
                         if (duringDiagnosis) duringDiagnosis();
                         DoctorReport report;
                         // The time comes from the fake loop, so loop.advance is what makes a
                         // report grow old.
                         report.generated = std::chrono::time_point_cast<Date::duration>(loop.now());
                         report.items = items;
                         // Two levels of optional keep three cases apart: an unset outer value
                         // tags the report with the starting language, a set one fixes the tag,
                         // and a set one holding an empty value gives a report with no tag.
                         report.language = language ? *language : std::optional<std::string>(started);
                         return report;
                       }};

  // An age of 0 accepts no earlier report, so an idle scanner always makes a new diagnosis here.
  void scanNow() {
    scanner.scan(0);
    loop.run();
  }
};

TEST_F(AgentScannerTest, KeepsAFreshReportInTheCurrentLanguage) {
  scanNow();
  ASSERT_EQ(diagnoses, 1);
  loop.advance(30);
  scanner.scan(60);
  loop.run();
  EXPECT_EQ(diagnoses, 1);
  // 30 + 31 makes the report 61 seconds old, just over the 60 allowed, so this scan has to
  // diagnose again.
  loop.advance(31);
  scanner.scan(60);
  loop.run();
  EXPECT_EQ(diagnoses, 2);

  language = std::optional<std::string>();  // a report without a language tag is never kept by the age test
  scanNow();
  ASSERT_TRUE(scanner.report());
  scanner.scan(60);
  loop.run();
  // The report from the third run is 0 seconds old here, yet scan(60) made a fourth because the
  // report has no language.
  EXPECT_EQ(diagnoses, 4);
}

TEST_F(AgentScannerTest, AStoppedScanKeepsThePreviousReportUntilAskedExplicitly) {
  items = {item("a", Severity::error)};
  scanNow();
  // The stopped diagnosis would report no items, so finding one item afterwards proves that the
  // earlier report was kept.
  items = {};
  loop.holdWorkers = true;
  scanner.scan(0);
  EXPECT_TRUE(scanner.scanning());
  scanner.requestStop();
  EXPECT_TRUE(scanner.stopRequested());
  loop.holdWorkers = false;
  loop.run();
  EXPECT_TRUE(scanner.stopped());
  EXPECT_FALSE(scanner.scanning());
  EXPECT_FALSE(scanner.stopRequested());
  ASSERT_TRUE(scanner.report());
  EXPECT_EQ(scanner.report()->items.size(), 1u);

  scanner.scan(60);
  loop.run();
  // Stopping drops the result but not the run: the stopped diagnosis is the second one counted,
  // and scan(60) adds none. The scan(0) below is the explicit request that clears the stopped
  // state.
  EXPECT_EQ(diagnoses, 2);
  scanner.scan(0);
  loop.run();
  EXPECT_EQ(diagnoses, 3);
  EXPECT_FALSE(scanner.stopped());
  EXPECT_TRUE(scanner.report()->items.empty());
}

TEST_F(AgentScannerTest, AReportInTheLanguageTheUserLeftIsDiscardedAndCheckedAgain) {
  duringDiagnosis = [this] {
    // Only the first run switches the language. The second one starts in Chinese, so its tag
    // matches the language in force and no third run follows.
    if (diagnoses == 1) L10n::setOverride(Language::simplifiedChinese);
  };
  loop.holdWorkers = true;
  scanner.scan(0);
  loop.holdWorkers = false;
  loop.run();  // the first report comes back tagged "en" while the app now speaks Chinese
  EXPECT_EQ(diagnoses, 2) << "discarded, and checked again at once";
  ASSERT_TRUE(scanner.report());
  EXPECT_EQ(scanner.report()->language, "zh-Hans");
}

TEST_F(AgentScannerTest, AScanDuringARepairWaitsForALanguageChange) {
  // perform is given no function to replace the repair, so it runs the real one, and the temporary
  // home keeps that away from the user's own folder.
  testing::TempHome home;
  scanNow();
  // The repair's own re-scan still reads in English; the refresh after it follows the new language.
  language = std::optional<std::string>("en");
  // Run 1 is scanNow and run 2 the repair's re-scan, still tagged "en". In run 3 the fixed tag is
  // removed before the report is built, so that report carries the new language and can be kept.
  duringDiagnosis = [this] {
    if (diagnoses == 3) language.reset();
  };
  loop.holdWorkers = true;
  scanner.perform(action("x", ActionKind::fix, true), item("i", Severity::error));
  EXPECT_TRUE(scanner.busy());
  scanner.scan(0);
  // A scan asked for during a repair is not remembered while the language is unchanged, since the
  // repair scans again anyway. After the change below, the same call has to leave a mark.
  EXPECT_FALSE(scanner.needsLanguageRefresh());
  L10n::setOverride(Language::simplifiedChinese);
  scanner.scan(0);
  EXPECT_TRUE(scanner.needsLanguageRefresh());
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(diagnoses, 3) << "the repair's re-scan, then the language refresh";
  EXPECT_FALSE(scanner.running());
  ASSERT_TRUE(scanner.lastResult());
  EXPECT_TRUE(scanner.lastResult()->result.ok);
  EXPECT_EQ(scanner.report()->language, "zh-Hans");
}

TEST_F(AgentScannerTest, RunsAllFixesCountsFailuresAndVerifies) {
  items = {item("a", Severity::error), item("b", Severity::warning), item("c", Severity::error)};
  scanNow();
  // An empty list of fixes starts no batch at all.
  scanner.performAll({});
  EXPECT_FALSE(scanner.batch());

  std::vector<AgentScanner::Fix> fixes;
  for (const auto& each : items) fixes.emplace_back(each, action(each.id, ActionKind::fix, true));
  int calls = 0;
  loop.holdWorkers = true;
  // The first function takes the place of the repairs and the second that of the diagnosis made
  // after them. Fix b fails and is the one item still reported, which gives 1 failed and 1 left.
  // Each result names its backup twice, to show that repeats are dropped.
  scanner.performAll(
      fixes,
      [&](const Action& a) {
        ++calls;
        return ActionResult{a.id != "b", {"did " + a.id}, {"/backup/" + a.id, "/backup/" + a.id}};
      },
      [] {
        DoctorReport report;
        report.items = {item("b", Severity::warning)};
        report.language = "en";
        return report;
      });
  ASSERT_TRUE(scanner.batch());
  EXPECT_EQ(scanner.batch()->total, 3);
  EXPECT_EQ(scanner.batch()->before, 3);
  EXPECT_TRUE(scanner.busy());
  scanner.performAll(fixes);  // busy: ignored
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(calls, 3);
  const auto& batch = *scanner.batch();
  EXPECT_TRUE(batch.finished);
  // verifying stays set after the run is over, so finished is the value that tells the end.
  EXPECT_TRUE(batch.verifying);
  // done counts failed fixes too: 3 done of which 1 failed means 2 succeeded.
  EXPECT_EQ(batch.done, 3);
  EXPECT_EQ(batch.failed, 1);
  EXPECT_EQ(batch.after, 1);
  ASSERT_EQ(batch.results.size(), 3u);
  EXPECT_FALSE(batch.results[1].result.ok);
  EXPECT_EQ(batch.results[0].result.backups, (std::vector<std::string>{"/backup/a"}));
  ASSERT_EQ(scanner.history().size(), 3u);
  // The history puts the newest first, so the last fix performed is at the front.
  EXPECT_EQ(scanner.history().front().item, "c");
  EXPECT_FALSE(scanner.batching());
  EXPECT_FALSE(scanner.busy());
  scanner.clearBatch();
  EXPECT_FALSE(scanner.batch());
}

TEST_F(AgentScannerTest, RecordsMaskedCutOutcomesAndKeepsTwentyOfThem) {
  const std::string longLine(5000, 'x');
  const auto record = scanner.recordResult("id", "srv --token abcdefghij", "Remove server",
                                           ActionResult{false, {longLine}, {"/b/x", "/b/x", "/b/y"}});
  // The first four characters of the token stay and the other six become four bullets, so the mask
  // does not give away the token's length.
  EXPECT_EQ(record.name, "srv --token abcd\u2022\u2022\u2022\u2022");
  EXPECT_EQ(record.result.log[0].size(), 4000u);
  EXPECT_EQ(record.result.backups, (std::vector<std::string>{"/b/x", "/b/y"}));
  for (int i = 0; i < 20; ++i)
    scanner.recordResult("id" + std::to_string(i), "n", "a", ActionResult{true, {}, {}});
  // 21 results were recorded in all. The oldest, recorded above as "id", has dropped off and id0
  // is now the last.
  EXPECT_EQ(scanner.history().size(), 20u);
  EXPECT_EQ(scanner.history().back().item, "id0");
  EXPECT_NE(scanner.history()[0].id, scanner.history()[1].id);
}

TEST_F(AgentScannerTest, OffersOnlyOneClickFixesOfProblemItems) {
  // Only a2 passes each test for a one-click fix: a1 and d1 are uninstalls, b1 is a fix not marked
  // for bulk use, and c is only a note. That leaves a, b and d as the three problems.
  items = {item("a", Severity::error,
                {action("a1", ActionKind::uninstall, true), action("a2", ActionKind::fix, true)}),
           item("b", Severity::warning, {action("b1", ActionKind::fix, false)}),
           item("c", Severity::info, {action("c1", ActionKind::fix, true)}),
           item("d", Severity::warning, {action("d1", ActionKind::uninstall, true)})};
  scanNow();
  const auto fixes = scanner.bulkFixes();
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].second.id, "a2");
  EXPECT_EQ(scanner.problems().size(), 3u);
}

// The page's own diagnosis of the user's home, with the agents' folder linked into a share that
// does not answer or lying on one mounted at ~/nas: it ends, asks the share nothing and says it.
TEST(AgentScannerOnShares, TheDiagnosisEndsAndSaysWhatItLeftOut) {
  const LanguageScope english{Language::english};
  for (const std::size_t where : {0, 1}) {
    testing::TempHome temporary;
    const std::string home = SystemPaths::home().string();
    std::filesystem::create_directories(home);
    const std::string outside = (temporary.path() / "mnt/nas").string();
    const testing::SharePlace place = testing::sharePlaces(outside, home).at(where);
    SCOPED_TRACE(place.name);
    // The function returns an empty string when all went well and otherwise the reason, which
    // expectOutcome reports.
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& share) -> std::string {
      std::filesystem::create_symlink(share.path("claude"), home + "/.claude");
      FakeLoop loop;
      // With no diagnosis passed in, the scanner runs its own one on the home.
      AgentScanner scanner{loop};
      const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
        scanner.scan(0);
        loop.run();
      });
      if (!ended.empty()) return ended;
      if (!share.asked().empty()) return "the share was asked";
      if (!scanner.report()) return "no report";
      const auto& findings = scanner.report()->findings;
      const auto said = std::count_if(findings.begin(), findings.end(), [](const Finding& finding) {
        return finding.message.find("on a network share that is not answered") != std::string::npos;
      });
      // Exactly one finding must say it: none would hide that something was left out, and two
      // would repeat it.
      return said == 1 ? "" : "the share was said " + std::to_string(said) + " times";
    }));
  }
}

}  // namespace
}  // namespace ostrel

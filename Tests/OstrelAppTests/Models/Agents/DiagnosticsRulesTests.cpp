/*
 * Checks the texts, colours, counts and filters that DiagnosticsRules works out for the
 * diagnostics page. Some rules take a report directly; others ask a scanner, and for those show()
 * sends the report through a real scan first, so it has to come before them. The items and
 * findings are made by hand with just the severity, area and actions that decide each case. Most
 * texts are compared in full in English, which the fixture's language scope sets.
 */
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"

#include "AgentDoctor/Doctor/ConfigChecks.h"
#include "AgentDoctor/Shell/Shell.h"

#include "Support/LanguageScope.h"
#include "Support/MonitorFakes.h"
#include "Support/SecretSpellings.h"

#include <gtest/gtest.h>

#include <set>

namespace ostrel {
namespace {

using testing::FakeLoop;

AgentItem ruleItem(const std::string& id, Area area, std::optional<Severity> severity,
                   std::vector<Action> actions = {}) {
  AgentItem result{id, area, "claude", "name " + id, "detail " + id};
  result.severity = severity;
  result.actions = std::move(actions);
  return result;
}

// The one step is there to be shown: a confirmation prints it as ": > /l/<id>", and no test here
// carries it out.
Action ruleAction(const std::string& id, ActionKind kind, bool bulk, bool destructive = false) {
  return Action{id, kind, "do " + id, "summary " + id, {Step::Truncate{"/l/" + id}}, destructive, bulk};
}

// A finding tied to an item belongs to that item's problem, while an untied one stands for itself;
// the counts in the tests below depend on that difference.
Finding finding(Severity severity, Area area, std::optional<std::string> tied = std::nullopt) {
  Finding f = Finding::make(severity, area, "claude", "subject", "message");
  f.item = std::move(tied);
  return f;
}

class DiagnosticsRulesTest : public ::testing::Test {
 protected:
  testing::LanguageScope english{Language::english};
  FakeLoop loop;
  DoctorReport next;
  // The report is copied and not moved out of next, so a repeated scan gives the same one again.
  // The tag "en" matches the fixture's language, which lets the scanner keep the report.
  AgentScanner scanner{loop, [this] {
                         auto report = next;
                         report.language = "en";
                         return report;
                       }};
  void show(DoctorReport report) {
    next = std::move(report);
    scanner.scan(0);
    loop.run();
  }
};

TEST_F(DiagnosticsRulesTest, TheHeroFollowsTheScannerAndTheReport) {
  // No scan has been asked for yet, and the page already shows a check under way instead of an
  // empty result.
  EXPECT_EQ(DiagnosticsRules::hero(scanner).title, "Checking your AI agents…");
  EXPECT_TRUE(DiagnosticsRules::hero(scanner).spinning);
  show(DoctorReport{});
  EXPECT_EQ(DiagnosticsRules::hero(scanner).title, "No agent items found");
  EXPECT_EQ(DiagnosticsRules::hero(scanner).subtitle,
            "No hooks, tools, plugins, skills or background jobs of Claude Code, Codex, Cursor or Gemini in your "
            "home folder. Configure your AI agent, then check again.")
      << "what was looked for";
  {
    // Nothing is scanned again here: the text is made when hero is called, so the same report
    // reads in whichever language is then in force.
    testing::LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(DiagnosticsRules::hero(scanner).subtitle,
              "你的个人文件夹中没有 Claude Code、Codex、Cursor 或 Gemini 的 Hook、工具、插件、Skill 或后台任务。"
              "请先配置 AI Agent，然后重新检查。");
  }
  EXPECT_EQ(DiagnosticsRules::hero(scanner).control, DiagnosticsRules::Hero::Control::checkAgain);

  DoctorReport report;
  // Three items are problems and two of them carry a one-click fix. The error finding below is
  // tied to a, so the total stays 3 and does not become 4.
  report.items = {ruleItem("a", Area::hooks, Severity::error, {ruleAction("a", ActionKind::fix, true)}),
                  ruleItem("b", Area::mcp, Severity::warning, {ruleAction("b", ActionKind::fix, true)}),
                  ruleItem("c", Area::mcp, Severity::warning)};
  report.findings = {finding(Severity::error, Area::hooks, "a")};
  show(report);
  auto hero = DiagnosticsRules::hero(scanner);
  EXPECT_EQ(hero.title, "3 problems found");
  EXPECT_EQ(hero.subtitle, "2 can be fixed with one click; the others need a decision from you.");
  EXPECT_EQ(hero.color, Palette::red);
  EXPECT_EQ(hero.fixable, 2);

  loop.holdWorkers = true;
  scanner.performAll(scanner.bulkFixes(), [](const Action&) { return ActionResult{true, {}, {}}; });
  loop.run();  // the run has begun; its worker has not announced the first fix yet
  hero = DiagnosticsRules::hero(scanner);
  // The title counts the fix under way and the progress only those finished, so the run opens with
  // "1 of 2" at 0.0.
  EXPECT_EQ(hero.title, "Fixing 1 of 2");
  EXPECT_EQ(hero.subtitle, "");
  EXPECT_EQ(hero.progress, 0.0);
  loop.holdWorkers = false;
  loop.run();
  EXPECT_TRUE(scanner.batch()->finished);
}

TEST_F(DiagnosticsRulesTest, CardsTellEachAreasState) {
  DoctorReport report;
  report.items = {ruleItem("h1", Area::hooks, Severity::error, {ruleAction("h1", ActionKind::fix, true)}),
                  ruleItem("h2", Area::hooks, std::nullopt), ruleItem("m1", Area::mcp, Severity::info)};
  report.findings = {finding(Severity::info, Area::skills), finding(Severity::warning, Area::launchd)};
  // There is one card for each of the seven areas. Hooks counts h1 alone, since h2 has no
  // severity, and m1 is only a note, so its area is fine. Skills has no items but an untied note,
  // which gives it a status other than "No items to check". The untied warning under launchd
  // counts as a problem by itself, and as no fix goes with it the user has to decide.
  const auto cards = DiagnosticsRules::cards(report);
  ASSERT_EQ(cards.size(), 7u);
  EXPECT_EQ(cards[0].status, "1 fixable in one click");
  EXPECT_EQ(cards[0].statusColor, Palette::red);
  EXPECT_EQ(cards[0].count, 1);
  EXPECT_EQ(cards[1].status, "1 checked, all fine");
  EXPECT_EQ(cards[2].status, "No items to check");
  EXPECT_EQ(cards[3].status, "Notes available");
  EXPECT_EQ(cards[5].status, "needs your decision");
  EXPECT_EQ(cards[5].statusColor, Palette::orange);
  EXPECT_EQ(cards[5].count, 1);
}

TEST_F(DiagnosticsRulesTest, AnAreaPageFiltersBySearchAndOffersItsOneClickFixes) {
  DoctorReport report;
  report.items = {ruleItem("a", Area::mcp, Severity::error, {ruleAction("a", ActionKind::fix, true)}),
                  ruleItem("b", Area::mcp, Severity::warning, {ruleAction("b", ActionKind::fix, true)}),
                  ruleItem("c", Area::mcp, Severity::info), ruleItem("d", Area::hooks, Severity::error)};
  report.findings = {finding(Severity::info, Area::mcp)};
  auto content = DiagnosticsRules::areaContent(report, Area::mcp, "");
  EXPECT_EQ(content.problems.size(), 2u);
  // c is only a note and so goes with the healthy items; d belongs to another area and does not
  // appear.
  EXPECT_EQ(content.healthy.size(), 1u);
  EXPECT_EQ(content.fixes.size(), 2u);
  EXPECT_EQ(content.general.size(), 1u);
  EXPECT_FALSE(DiagnosticsRules::showsEmptyState(content));
  // The search drops the blanks around it and ignores case, so this finds "name b". The offered
  // fixes shrink with the items shown, and general findings, which belong to no item, are left out
  // during a search.
  content = DiagnosticsRules::areaContent(report, Area::mcp, "  NAME B ");
  EXPECT_EQ(content.items.size(), 1u);
  EXPECT_EQ(content.fixes.size(), 1u);
  EXPECT_TRUE(content.general.empty());
  content = DiagnosticsRules::areaContent(report, Area::skills, "   ");
  // emptyState also asks the scanner, which has no report until now. A search of blanks counts as
  // no search and gives the area's own text, while "zzz" gets the one about no matches.
  show(report);
  EXPECT_EQ(DiagnosticsRules::emptyState(scanner, Area::skills, content, "   ").text,
            "No skills in the AI agents' skill folders.");
  content = DiagnosticsRules::areaContent(report, Area::skills, "zzz");
  EXPECT_EQ(DiagnosticsRules::emptyState(scanner, Area::skills, content, "zzz").text, "No matching items");
}

// An area where a finished check found nothing says what it looked for there, in each language
// in words of its own.
TEST_F(DiagnosticsRulesTest, AnEmptyAreaSaysWhatTheCheckLookedFor) {
  const std::pair<Area, const char*> rows[] = {
      {Area::hooks, "No hooks are set in the settings of Claude Code"},
      {Area::mcp, "No MCP servers"},
      {Area::plugins, "No Claude Code plugins"},
      {Area::skills, "No skills in the AI agents' skill folders"},
      {Area::statusline, "no status line"},
      {Area::launchd, "No launch agents in ~/Library/LaunchAgents"},
      {Area::processes, "No AI agent is running"},
  };
  DoctorReport report;
  show(report);
  for (const Language language : {Language::english, Language::simplifiedChinese}) {
    testing::LanguageScope scope(language);
    // A new set for each language: two areas sharing a text within one language fail, whatever the
    // other language says.
    std::set<std::string> said;
    for (const auto& [area, words] : rows) {
      SCOPED_TRACE(rawValue(area));
      const auto content = DiagnosticsRules::areaContent(report, area, "");
      const std::string text = DiagnosticsRules::emptyState(scanner, area, content, "").text;
      // The expected words are English, so for Chinese the test checks only that each area's text
      // differs from the others.
      if (language == Language::english) {
        EXPECT_NE(text.find(words), std::string::npos) << text;
      }
      EXPECT_TRUE(said.insert(text).second) << "said of another area too: " << text;
    }
  }
}

TEST_F(DiagnosticsRulesTest, APrimaryActionIsTheFirstFix) {
  // The uninstall comes first in the list, but the fix is chosen ahead of it. That fix is not
  // marked for bulk use, so its button is not prominent.
  auto actions = DiagnosticsRules::cardActions(
      ruleItem("x", Area::mcp, Severity::error,
               {ruleAction("u", ActionKind::uninstall, true), ruleAction("f", ActionKind::fix, false)}));
  EXPECT_EQ(actions.primary->id, "f");
  EXPECT_FALSE(actions.prominent);
  ASSERT_EQ(actions.others.size(), 1u);
  EXPECT_EQ(actions.others[0].id, "u");
  // Without a fix the first action takes the main place, but its bulk mark alone does not make it
  // prominent.
  actions = DiagnosticsRules::cardActions(
      ruleItem("y", Area::mcp, Severity::error, {ruleAction("d", ActionKind::disable, true)}));
  EXPECT_EQ(actions.primary->id, "d");
  EXPECT_FALSE(actions.prominent);
  EXPECT_TRUE(actions.others.empty());
}

TEST_F(DiagnosticsRulesTest, ConfirmationsListWhatWillRun) {
  const auto single = DiagnosticsRules::confirmAction(ruleAction("f", ActionKind::fix, true, true),
                                                      ruleItem("x", Area::mcp, Severity::error));
  EXPECT_EQ(single.title, "do f \u2014 name x");
  // The remark stands behind the command because this step empties a file.
  const std::string copied = "   # copied to the backup folder first";
  EXPECT_EQ(single.lines, (std::vector<std::string>{": > /l/f" + copied}));
  EXPECT_TRUE(single.destructive);
  EXPECT_EQ(single.confirmTitle, "do f");
  const std::vector<AgentScanner::Fix> fixes = {
      {ruleItem("a", Area::mcp, Severity::error), ruleAction("a", ActionKind::fix, true)},
      {ruleItem("b", Area::mcp, Severity::error), ruleAction("b", ActionKind::fix, true, true)}};
  const auto home = DiagnosticsRules::homeFixes(fixes);
  EXPECT_EQ(home.title, "Fix 2 problems?");
  // On the home page each fix has a heading with its commands indented by four spaces under it;
  // the area page below uses a middle dot and no indent.
  EXPECT_EQ(home.lines, (std::vector<std::string>{"name a \u2014 do a", "    : > /l/a" + copied,
                                                  "name b \u2014 do b", "    : > /l/b" + copied}));
  // Only b is destructive, and one such fix marks the whole confirmation.
  EXPECT_TRUE(home.destructive);
  const auto area = DiagnosticsRules::areaFixes(fixes);
  EXPECT_EQ(area.lines[0], "name a \u00B7 do a");
  EXPECT_EQ(area.lines[1], ": > /l/a" + copied);
}

// What a confirmation shows of a repair the doctor offers, and what the page keeps of its
// result: no piece of a credential, however it is written.
TEST_F(DiagnosticsRulesTest, ConfirmationsAndResultsShowNoCredential) {
  DoctorEnvironment::Options options;
  options.home = "/home/nobody";
  for (const auto& spelling : testing::secretSpellings()) {
    SCOPED_TRACE(spelling.name);
    const std::string& line = spelling.line;
    ConfigChecks checks{DoctorEnvironment(options)};
    // The whole line with the credential goes into the id, the name and the detail here, and into
    // the title, the summary and both steps of the offer below, so each text later shown has had a
    // chance to carry it.
    const std::string id = checks.registerItem("hooks|" + line, Area::hooks, "claude", line, line, std::nullopt);
    checks.offer(id, ActionKind::fix, "Remove " + line, "Removes " + line,
                 {Step::Run{"/bin/sh", Shell::words(line)},
                  Step::RemoveHook{options.home + "/.claude/settings.json", "PreToolUse", 0, 0, line, "Bash",
                                   std::nullopt}},
                 false, true);
    ASSERT_EQ(checks.items.size(), 1u);
    const AgentItem& item = checks.items.front();
    ASSERT_EQ(item.actions.size(), 1u);
    const Action& action = item.actions.front();
    const auto single = DiagnosticsRules::confirmAction(action, item);
    const auto several = DiagnosticsRules::homeFixes({{item, action}});
    // This goes straight to the scanner with the raw line, so recordResult has to mask the name,
    // the action and the log itself and cannot count on the checks having done so.
    const auto record = scanner.recordResult(item.id, line, "Remove " + line,
                                             ActionResult{false, {"\u2717 " + line}, {}});
    // Each text from the two confirmations and from the kept result is gathered here; a new field
    // that is shown to the user belongs in this list too.
    std::vector<std::string> shown{single.title, single.summary, single.confirmTitle, several.title,
                                   record.name, record.action};
    shown.insert(shown.end(), single.lines.begin(), single.lines.end());
    shown.insert(shown.end(), several.lines.begin(), several.lines.end());
    shown.insert(shown.end(), record.result.log.begin(), record.result.log.end());
    for (const std::string& text : shown) EXPECT_EQ(text.find(spelling.secret), std::string::npos) << text;
  }
}

TEST_F(DiagnosticsRulesTest, TheRunSummaryCountsWhatIsLeft) {
  AgentScanner::Batch batch;
  // The batch is filled in by hand. done includes the failures, so 5 done with 2 failed is told as
  // 3 completed.
  batch.done = 5;
  batch.failed = 2;
  batch.after = 1;
  auto summary = DiagnosticsRules::batchSummary(batch);
  EXPECT_EQ(summary.counts, "3 actions completed, 2 failed");
  EXPECT_EQ(summary.remaining, "1 still needs a decision from you.");
  EXPECT_FALSE(summary.clean);
  // With no failure and nothing left after the run the summary turns clean; the first case had
  // both.
  batch.failed = 0;
  batch.after = 0;
  EXPECT_EQ(DiagnosticsRules::batchSummary(batch).remaining, "Nothing left to fix.");
  EXPECT_TRUE(DiagnosticsRules::batchSummary(batch).clean);
}

}  // namespace
}  // namespace ostrel

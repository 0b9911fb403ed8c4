/*
 * Turns the scanner's state and the doctor's report into what the diagnostics pages show: the
 * hero, the area cards, an area's filtered content, action choices, result texts and confirmation
 * requests. The functions keep no state and change nothing in the scanner; they compute their
 * result afresh on each call, so a view calls them again after the scanner publishes. Where
 * several states hold at once, the order of the tests decides which one is shown. Confirmations
 * only describe the steps; running them is left to the caller.
 */
#include "OstrelApp/Models/Agents/DiagnosticsRules.h"

#include "OstrelApp/Models/Agents/AgentStyle.h"
#include "OstrelApp/Models/Support/ShownPaths.h"
#include "OstrelApp/Models/Views/TextSearch.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::DiagnosticsRules {
namespace {

// The repairs run over the user's home folder (AgentScanner::defaultEnvironment).
std::string backupFootnote() {
  const std::string home = SystemPaths::home().string();
  return tr("Config files are copied to %1$@ before they change. Each step is logged to %2$@.",
            ShownPaths::backups(home), ShownPaths::repairLog(home));
}

bool isProblem(const std::optional<Severity>& severity) {
  // An absent severity compares unequal to both values, so it is no problem.
  return severity == Severity::error || severity == Severity::warning;
}

bool hasBulkFix(const AgentItem& item) {
  return std::any_of(item.actions.begin(), item.actions.end(),
                     [](const Action& a) { return a.kind == ActionKind::fix && a.bulk; });
}

std::string text(int number) {
  return std::to_string(number);
}

}  // namespace

// Info and an absent severity share the neutral secondary colour.
Rgba severityColor(std::optional<Severity> severity) {
  if (severity == Severity::error) return Palette::red;
  if (severity == Severity::warning) return Palette::orange;
  return Palette::secondary;
}

// The first matching state wins: verifying, repairing, stopped, no report yet, nothing found, no
// problems, problems. A stopped check therefore hides an older report's verdict here, although the
// scanner still holds that report. A new scan over an existing report keeps the old verdict on
// show, with scanning() passed along.
Hero hero(const AgentScanner& scanner) {
  const auto& batch = scanner.batch();
  // Tested before the general repair case, because a batch being verified is unfinished too and
  // would otherwise still read as fixing.
  if (batch && !batch->finished && batch->verifying) {
    return {"stethoscope",
            Palette::blue,
            tr("Checking repair results…"),
            tr("Reading the current configuration again."),
            std::nullopt,
            true};
  }
  if (batch && !batch->finished) {
    // `done` counts completed repairs, so the one in progress is done + 1: with 2 of 5 done it
    // reads "Fixing 3 of 5" and the fraction is 0.4. The min covers the moment after the last
    // repair and before verifying, when done is 5 and the text must not say 6 of 5. The max keeps
    // a total of 0 from dividing by zero.
    return {"wrench.and.screwdriver.fill",
            Palette::blue,
            tr("Fixing %1$@ of %2$@", text(std::min(batch->total, batch->done + 1)), text(batch->total)),
            batch->current,
            static_cast<double>(batch->done) / std::max(batch->total, 1),
            false};
  }
  if (scanner.stopped()) {
    return {"pause.circle",      Palette::purple,
            tr("Check stopped"), tr("Restart the read-only check when ready."),
            std::nullopt,        false};
  }
  const auto& report = scanner.report();
  if (!report) {
    return {"stethoscope",
            AgentStyle::scanViolet,
            tr("Checking your AI agents…"),
            tr("Claude Code, Codex, Cursor and Gemini: hooks, tools, plugins, skills and what runs in the "
               "background."),
            std::nullopt,
            true};
  }
  if (!report->hasResults()) {
    Hero h{"magnifyingglass",
           Palette::purple,
           tr("No agent items found"),
           tr("No hooks, tools, plugins, skills or background jobs of Claude Code, Codex, Cursor or Gemini in your "
              "home folder. Configure your AI agent, then check again."),
           std::nullopt,
           scanner.scanning()};
    h.control = Hero::Control::checkAgain;
    h.buttonColor = Palette::purple;
    return h;
  }
  const int problems = static_cast<int>(report->problemCount());
  if (problems == 0) {
    Hero h{"checkmark",
           Palette::green,
           tr("Everything looks good"),
           trCount(static_cast<long long>(report->items.size()),
                   "No problems in the %1$@ item your AI agents use.",
                   "No problems in %1$@ items your AI agents use."),
           std::nullopt,
           scanner.scanning()};
    h.control = Hero::Control::checkAgain;
    h.buttonColor = Palette::green;
    return h;
  }
  // bulkFixes() gives at most one fix per problem item, so this counts items and not actions. With
  // 5 problems and 2 such fixes, the subtitle says that 2 can be fixed with one click and the
  // others need a decision.
  const int fixable = static_cast<int>(scanner.bulkFixes().size());
  std::string subtitle;
  if (fixable == 0)
    subtitle = trCount(problems, "It needs a decision from you; open its category to see why and what to do.",
                       "Each one needs a decision from you; open its category to see why and what to do.");
  else if (fixable == problems)
    subtitle =
        trCount(problems, "It can be fixed with one click.", "All of them can be fixed with one click.");
  else
    subtitle = tr("%1$@ can be fixed with one click; the others need a decision from you.", text(fixable));
  Hero h{"exclamationmark",
         report->count(Severity::error) > 0 ? Palette::red : Palette::orange,
         trCount(problems, "%1$@ problem found", "%1$@ problems found"),
         subtitle,
         std::nullopt,
         scanner.scanning()};
  h.control = Hero::Control::fixAndCheck;
  h.fixable = fixable;
  return h;
}

std::vector<Card> cards(const DoctorReport& report) {
  std::vector<Card> result;
  // Each area gets a card, even one without items, so the cards keep the order of allAreas
  // whatever the report holds.
  for (Area area : allAreas) {
    std::vector<const AgentItem*> items;
    for (const auto& item : report.items) {
      if (item.area == area) items.push_back(&item);
    }
    const auto general = report.general(area);
    int fixable = 0;
    std::optional<Severity> worst;
    const auto consider = [&](std::optional<Severity> severity) {
      // A lower rank is more severe, so the smallest rank seen so far is kept. An absent severity
      // is ignored.
      if (severity && (!worst || rank(*severity) < rank(*worst))) worst = severity;
    };
    for (const AgentItem* item : items) {
      // Healthy items count neither towards the worst severity nor as fixable, even if they carry
      // a one-click fix.
      if (!isProblem(item->severity)) continue;
      consider(item->severity);
      if (hasBulkFix(*item)) ++fixable;
    }
    // General findings belong to the area but to no item, so they can raise the colour but never
    // add to the fixable count.
    for (const auto& finding : general) consider(finding.severity);
    const int problems = static_cast<int>(report.problemCount(area));
    Card card{area, "", Palette::secondary, problems};
    // The order separates three problem-free cases: nothing at all, only general findings, and
    // checked items. Just the last one turns green; the other two keep the neutral colour set
    // above.
    if (items.empty() && general.empty()) {
      card.status = tr("No items to check");
    } else if (problems == 0 && items.empty()) {
      card.status = tr("Notes available");
    } else if (problems == 0) {
      card.status = tr("%1$@ checked, all fine", text(static_cast<int>(items.size())));
      card.statusColor = Palette::green;
    } else {
      card.status = fixable == 0 ? tr("needs your decision") : tr("%1$@ fixable in one click", text(fixable));
      // `worst` can be info through a general finding; it then gets the same neutral colour as no
      // severity.
      card.statusColor = severityColor(worst == Severity::info ? std::nullopt : worst);
    }
    result.push_back(card);
  }
  return result;
}

// Without a report the content is empty, and emptyState() finds the words for that. A search of
// blanks trims to an empty query and filters nothing.
AreaContent areaContent(const std::optional<DoctorReport>& report, Area area, const std::string& search) {
  AreaContent content;
  if (!report) return content;
  const std::string query = TextSearch::trimmed(search);
  for (const auto& item : report->items) {
    if (item.area != area) continue;
    if (!query.empty() &&
        !TextSearch::contains(
            item.name + " " + item.detail + " " + item.source.value_or("") + " " + item.agent, query)) {
      continue;
    }
    content.items.push_back(item);
    (isProblem(item.severity) ? content.problems : content.healthy).push_back(item);
  }
  for (const auto& finding : report->general(area)) {
    if (!query.empty() &&
        !TextSearch::contains(finding.subject + " " + finding.message + " " + finding.fix.value_or("") + " " +
                                  finding.source.value_or("") + " " + finding.agent,
                              query)) {
      continue;
    }
    content.general.push_back(finding);
  }
  // Fixes are collected from the filtered problems, not from the report, so fixing an area during
  // a search covers only the problems the search left visible.
  for (const auto& item : content.problems) {
    const auto action = std::find_if(item.actions.begin(), item.actions.end(),
                                     [](const Action& a) { return a.kind == ActionKind::fix && a.bulk; });
    if (action != item.actions.end()) content.fixes.emplace_back(item, *action);
  }
  return content;
}

// Healthy items and general findings of lesser severity do not prevent the empty state; the page
// may still have them to list.
bool showsEmptyState(const AreaContent& content) {
  return content.problems.empty() && std::none_of(content.general.begin(), content.general.end(),
                                                  [](const Finding& f) { return isProblem(f.severity); });
}

std::string nothingFound(Area area) {
  switch (area) {
    case Area::hooks:
      return tr("No hooks are set in the settings of Claude Code, Codex or Gemini.");
    case Area::mcp:
      return tr("No MCP servers are set in the AI agents' settings.");
    case Area::plugins:
      return tr("No Claude Code plugins are installed.");
    case Area::skills:
      return tr("No skills in the AI agents' skill folders.");
    case Area::statusline:
      return tr("Claude Code's settings set no status line.");
    case Area::launchd:
      // The path is passed as an argument, so it is not part of the text to translate.
      return tr("No launch agents in %1$@.", std::string("~/Library/LaunchAgents"));
    case Area::processes:
      return tr("No AI agent is running, nor any program one started.");
  }
  return tr("No items to check");
}

EmptyState emptyState(const AgentScanner& scanner, Area area, const AreaContent& content,
                      const std::string& search) {
  // Waiting means the first results are still to come. A re-scan over an existing report is not
  // waiting, so the page goes on describing the old results.
  const bool waiting = scanner.scanning() && !scanner.report();
  EmptyState state;
  // Items present means they are all healthy when showsEmptyState() holds, which is why they get
  // the green seal.
  state.symbol = waiting ? "hourglass" : !content.items.empty() ? "checkmark.seal.fill" : "magnifyingglass";
  state.color = waiting || content.items.empty() ? Palette::secondary : Palette::green;
  if (waiting && scanner.stopRequested())
    state.text = tr("Stopping check…");
  else if (waiting)
    state.text = tr("Checking your AI agents…");
  else if (scanner.stopped() && !scanner.report())
    state.text = tr("Check stopped");
  else if (!content.items.empty())
    state.text = tr("Nothing to fix here.");
  else if (!TextSearch::trimmed(search).empty())
    state.text = tr("No matching items");
  else
    state.text = nothingFound(area);
  return state;
}

// The first fix becomes the primary action even when other actions come before it; an item without
// a fix offers its first action instead. For an open action followed by a fix, the fix is primary
// and the open action goes to `others`. An item without actions yields neither.
CardActions cardActions(const AgentItem& item) {
  CardActions result;
  const auto fix = std::find_if(item.actions.begin(), item.actions.end(),
                                [](const Action& a) { return a.kind == ActionKind::fix; });
  if (fix != item.actions.end())
    result.primary = *fix;
  else if (!item.actions.empty())
    result.primary = item.actions.front();
  // Only a one-click fix is made prominent; a fix that needs a closer look is still primary, but
  // plain.
  if (result.primary) result.prominent = result.primary->kind == ActionKind::fix && result.primary->bulk;
  for (const auto& action : item.actions) {
    // Actions are told apart by id, so another action with the primary's id would be left out as
    // well.
    if (!result.primary || action.id != result.primary->id) result.others.push_back(action);
  }
  return result;
}

std::optional<Outcome> outcome(const AgentScanner& scanner, const AgentItem& item) {
  const auto& last = scanner.lastResult();
  // The scanner keeps one last result, so an item's outcome disappears as soon as another item's
  // repair is recorded. After a repair run only the last repaired item shows one.
  if (!last || last->item != item.id) return std::nullopt;
  return Outcome{last->result.ok,
                 last->result.ok ? tr("%1$@: done", last->action) : tr("%1$@: failed", last->action)};
}

ScanStrip scanStrip(const AgentScanner& scanner) {
  ScanStrip strip;
  if (scanner.scanning()) {
    strip.kind = ScanStrip::Kind::scanning;
    if (scanner.stopRequested()) strip.text = tr("Stopping check…");
    strip.button = tr("Stop checking");
    // The button is disabled once a stop is requested, because the scan goes on until the worker
    // returns.
    strip.buttonEnabled = !scanner.stopRequested();
  } else if (scanner.stopped()) {
    strip.kind = ScanStrip::Kind::stopped;
    // A stopped scan never replaces the report, so whether one exists tells if earlier results can
    // still be shown.
    strip.text = scanner.report() ? tr("Previous complete results are kept. Check again to refresh them.")
                                  : tr("No complete results were produced. Check again when ready.");
    strip.button = tr("Check Again");
    // A repair can run while the check is stopped, and scan() would ignore the button until it
    // ends.
    strip.buttonEnabled = !scanner.busy();
  }
  return strip;
}

BatchSummary batchSummary(const std::optional<AgentScanner::Batch>& batch) {
  const int failed = batch ? batch->failed : 0;
  const int after = batch ? batch->after : 0;
  const int done = batch ? batch->done : 0;
  // With 5 done and 2 failed it reads "3 actions completed, 2 failed"; the plural follows the
  // completed count. The max keeps the count from going below zero.
  return {trCount(std::max(done - failed, 0), "%1$@ action completed, %2$@ failed",
                  "%1$@ actions completed, %2$@ failed", {text(failed)}),
          after > 0 ? trCount(after, "%1$@ still needs a decision from you.",
                              "%1$@ still need a decision from you.")
                    : tr("Nothing left to fix."),
          failed == 0 && after == 0};
}

std::string repairLogNote(const std::optional<AgentScanner::Batch>& batch) {
  const std::string home = SystemPaths::home().string();
  // One repair with a backup is enough to mention the copies; without any, the note names only the
  // log.
  const bool copied = batch && std::any_of(batch->results.begin(), batch->results.end(),
                                           [](const AgentScanner::LastResult& entry) {
                                             return !entry.result.backups.empty();
                                           });
  if (!copied) return tr("Every step is in %1$@.", ShownPaths::repairLog(home));
  return tr("Every step is in %1$@; the files it changed were copied to %2$@ first.",
            ShownPaths::repairLog(home), ShownPaths::backups(home));
}

ConfirmRequest confirmAction(const Action& action, const AgentItem& item) {
  ConfirmRequest request{tr("%1$@ — %2$@", action.title, item.name),
                         action.summary,
                         action.destructive,
                         tr("What will run"),
                         {},
                         backupFootnote(),
                         action.title};
  // Steps are listed in the order the action holds them.
  for (const auto& step : action.steps) request.lines.push_back(step.display());
  return request;
}

namespace {

// The confirmation of several fixes: each fix's item and title joined by `separator`, its steps on
// the lines below (after `stepIndent`); destructive when any of them is.
ConfirmRequest fixesRequest(const std::vector<Fix>& fixes, std::string summary, std::string_view separator,
                            std::string_view stepIndent) {
  ConfirmRequest request{
      trCount(static_cast<long long>(fixes.size()), "Fix %1$@ problem?", "Fix %1$@ problems?"),
      std::move(summary),
      false,
      tr("What will run"),
      {},
      backupFootnote(),
      tr("Fix")};
  for (const auto& [item, action] : fixes) {
    request.destructive = request.destructive || action.destructive;
    request.lines.push_back(item.name + std::string(separator) + action.title);
    for (const auto& step : action.steps) request.lines.push_back(std::string(stepIndent) + step.display());
  }
  return request;
}

}  // namespace

ConfirmRequest homeFixes(const std::vector<Fix>& fixes) {
  // The item and its fix are joined by an em dash and the steps are indented by four spaces, so
  // each fix reads as a heading with its commands below.
  return fixesRequest(fixes,
                      tr("Only fixes that are safe to run without looking: broken links, leftover processes, "
                         "restart loops and the like. Everything else waits for you."),
                      " \u2014 ", "    ");
}

ConfirmRequest areaFixes(const std::vector<Fix>& fixes) {
  // Here a middle dot joins item and fix, and the steps start at the margin.
  return fixesRequest(fixes, tr("Review the commands before applying these fixes."), " \u00B7 ", "");
}

}  // namespace ostrel::DiagnosticsRules

#pragma once

#include "AgentDoctor/Report/DoctorReport.h"
#include "OstrelApp/Models/Agents/AgentScanner.h"
#include "OstrelApp/Models/Components/ConfirmRequest.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the diagnostics pages show, decided from the scanner and its report: the home page's hero
// and cards, an area page's lists and empty state, a problem card's actions and outcome line, the
// scan strip, the repair-run summary and every confirmation. Plain functions; the widgets only
// paint them.
namespace DiagnosticsRules {

using Fix = AgentScanner::Fix;

struct Hero {
  enum class Control { none, checkAgain, fixAndCheck };
  std::string symbol;
  Rgba color;
  std::string title;
  std::string subtitle;
  std::optional<double> progress;
  bool spinning = false;
  Control control = Control::none;
  Rgba buttonColor = Palette::purple;  // the round "Check Again" button's colour
  int fixable = 0;                     // the "Fix %1$@" button's count (fixAndCheck)
};
Hero hero(const AgentScanner& scanner);

struct Card {
  Area area;
  std::string status;
  Rgba statusColor;
  int count = 0;
};
std::vector<Card> cards(const DoctorReport& report);

// An area page's lists: items matching the search, split into problems and healthy ones, the
// area's general findings matching it, and the page's one-click fixes.
struct AreaContent {
  std::vector<AgentItem> items;
  std::vector<AgentItem> problems;
  std::vector<AgentItem> healthy;
  std::vector<Finding> general;
  std::vector<Fix> fixes;
};
AreaContent areaContent(const std::optional<DoctorReport>& report, Area area, const std::string& search);

struct EmptyState {
  std::string symbol;
  Rgba color;
  std::string text;
};
// Shown when no problem item and no error or warning general finding is listed.
bool showsEmptyState(const AreaContent& content);
// The area's page without problems: what the check does, or, with nothing to show, what it looked
// for in the area and did not find (nothingFound), or that the search matched nothing.
EmptyState emptyState(const AgentScanner& scanner, Area area, const AreaContent& content, const std::string& search);
// What a finished check looked for in the area and found none of: "No launch agents in
// ~/Library/LaunchAgents.", "No AI agent is running, nor any program one started."
std::string nothingFound(Area area);

// A problem card's actions: the primary (first fix, else first action) and the others.
struct CardActions {
  std::optional<Action> primary;
  bool prominent = false;  // the primary is a one-click fix
  std::vector<Action> others;
};
CardActions cardActions(const AgentItem& item);

// The outcome line of the item's card: the last repair's "… : done" or "… : failed".
struct Outcome {
  bool ok = false;
  std::string text;
};
std::optional<Outcome> outcome(const AgentScanner& scanner, const AgentItem& item);

struct ScanStrip {
  enum class Kind { none, scanning, stopped };
  Kind kind = Kind::none;
  std::string text;    // "Stopping check…" or the stopped explanation; may be empty
  std::string button;  // "Stop checking" or "Check Again"
  bool buttonEnabled = false;
};
ScanStrip scanStrip(const AgentScanner& scanner);

struct BatchSummary {
  std::string counts;     // "%1$@ actions completed, %2$@ failed"
  std::string remaining;  // still need a decision, or nothing left to fix
  bool clean = false;     // no failure and nothing left: green, else orange
};
BatchSummary batchSummary(const std::optional<AgentScanner::Batch>& batch);

// Where the repairs of a run were logged, as the run's result says; that their files were copied
// to the backup folder first only when some repair of the run did make a copy.
std::string repairLogNote(const std::optional<AgentScanner::Batch>& batch);
ConfirmRequest confirmAction(const Action& action, const AgentItem& item);
ConfirmRequest homeFixes(const std::vector<Fix>& fixes);
ConfirmRequest areaFixes(const std::vector<Fix>& fixes);

Rgba severityColor(std::optional<Severity> severity);

}  // namespace DiagnosticsRules
}  // namespace ostrel

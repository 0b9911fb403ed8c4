#pragma once

#include "OstrelApp/Models/Agents/AgentAccess.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the agent access row and sheet show for the model's state: plain decisions, tested without
// Qt; the widgets only paint them.
namespace AgentAccessRules {

struct RowText {
  std::string state;   // "Checking installation…", "Agents can check this Mac", …
  bool ready = false;  // green state line
  std::string button;  // "Details…" or "Set Up…"
};
RowText row(const AgentAccess& access);

struct Step {
  enum class Button { none, setUp, add, retry };
  std::optional<bool> done;  // none: no status (an arrow)
  std::string title;
  std::string detail;
  Button button = Button::none;
  std::string buttonTitle = {};
  std::optional<std::string> copy = std::nullopt;  // a command to copy
  bool allowWhileChecking = false;
};
// The five steps: command line, Claude Code, Codex, any other agent, the whole family.
std::vector<Step> steps(const AgentAccess& access);
// Whether a step's button can be pressed now.
bool enabled(const Step& step, const AgentAccess& access);

std::string toolDetail(AgentAccess::Tool tool);

// The footer's progress line, when something runs.
std::optional<std::string> progress(const AgentAccess& access);

}  // namespace AgentAccessRules
}  // namespace ostrel

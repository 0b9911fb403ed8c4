#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AgentDoctor/Actions/ActionKind.h"
#include "AgentDoctor/Actions/Step.h"

namespace ostrel {

// One repair offered for one item: a titled list of steps the runner performs in order once the
// user confirmed it. The runner reads `id`, `kind` and `steps`; the rest is for the app.
//
// JSON: {"id": "…|uninstall|0", "kind": "uninstall", "title": "Remove hook", "summary": "…",
//        "steps": [{"removeHook": {…}}], "destructive": true, "bulk": true}; every key required.
struct Action {
  std::string id;  // the item's id, "|", the kind, "|" and the number of actions offered before
  ActionKind kind = ActionKind::fix;
  std::string title;    // already translated
  std::string summary;  // already translated: what it does and what it backs up
  std::vector<Step> steps;
  bool destructive = false;  // the confirmation shows it as destructive
  bool bulk = false;         // may run in a batch with others

  bool operator==(const Action&) const = default;
};

void to_json(nlohmann::json& json, const Action& action);
void from_json(const nlohmann::json& json, Action& action);

}  // namespace ostrel

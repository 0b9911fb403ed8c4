#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "AgentDoctor/Report/Area.h"
#include "AgentDoctor/Report/Severity.h"

namespace ostrel {

// One observation of a diagnosis.
//
// JSON: {"severity": "error", "area": "hooks", "agent": "claude", "subject": "PreToolUse [Bash]",
//        "message": "…", "fix": "…", "source": "~/.claude/settings.json", "item": "hooks|…"};
// "fix", "source" and "item" are left out when absent.
struct Finding {
  Severity severity = Severity::info;
  Area area = Area::hooks;
  std::string agent;
  std::string subject;
  std::string message;  // already translated
  std::optional<std::string> fix = std::nullopt;
  std::optional<std::string> source = std::nullopt;
  // The id of the item it belongs to; filled by the check's accumulator.
  std::optional<std::string> item = std::nullopt;

  // The way checks make a finding: every text passes Redact::text before it is stored.
  static Finding make(Severity severity, Area area, const std::string& agent, const std::string& subject,
                      const std::string& message, const std::optional<std::string>& fix = std::nullopt,
                      const std::optional<std::string>& source = std::nullopt);

  bool operator==(const Finding&) const = default;
};

void to_json(nlohmann::json& json, const Finding& finding);
// Stores the texts as they stand in the JSON (no masking on input).
void from_json(const nlohmann::json& json, Finding& finding);

}  // namespace ostrel

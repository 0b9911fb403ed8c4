#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AgentCore/Time/Date.h"
#include "AgentDoctor/Report/AgentItem.h"
#include "AgentDoctor/Report/Finding.h"
#include "AgentDoctor/Report/Inventory.h"
#include "AgentDoctor/Report/ProcessGroup.h"

namespace ostrel {

// The result of one diagnosis (AgentDoctor::run), a value the app keeps until the next one.
//
// JSON: {"generated": 1765550000.0, "inventory": {…}, "findings": […], "items": […],
//        "processes": […], "sessions": 2, "language": "en", "cancelled": true}; "generated" is
// seconds since 1970, "language" and "cancelled" are left out when absent.
struct DoctorReport {
  Date generated;
  Inventory inventory;
  std::vector<Finding> findings;  // most severe first, then by area, then as the checks added them
  std::vector<AgentItem> items;   // by area, then severity, then as added
  std::vector<ProcessGroup> processes;
  int64_t sessions = 0;                                // open Claude Code sessions
  std::optional<std::string> language = std::nullopt;  // "zh-Hans" or "en"
  std::optional<bool> cancelled = std::nullopt;        // true when the run was stopped

  bool hasResults() const;
  int64_t count(Severity severity) const;
  // Problems shown to the user: each item with an error or warning (its own or a finding's)
  // counts once, each error or warning finding tied to no known item counts once, info never.
  int64_t problemCount() const;
  int64_t problemCount(Area area) const;
  std::vector<Finding> findingsFor(const AgentItem& item) const;
  // Findings of the area that belong to no item of the whole report.
  std::vector<Finding> general(Area area) const;
  // "check stopped", "no agent items found", "no problems found" or "1 error, 3 warnings",
  // translated.
  std::string headline() const;
};

void to_json(nlohmann::json& json, const DoctorReport& report);
void from_json(const nlohmann::json& json, DoctorReport& report);

}  // namespace ostrel

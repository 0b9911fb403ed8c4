#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Browser/Target.h"

#include <nlohmann/json_fwd.hpp>

#include <utility>
#include <vector>

namespace ostrel::ChromeInspector {

// One measuring pass over a browser's targets; also the whole content of a fixture sample file:
//
//   {"at": 1765550000000, "rows": [{"targetId": "A1", "type": "page", "url": "https://x.test/",
//     "title": "X", "JSHeapUsedSize": 52428800, "Nodes": 900, "JSEventListeners": 40}]}
struct Snapshot {
  double at = 0;  // when the pass ended, milliseconds since 1970 (UTC)
  std::vector<Target> rows;

  Snapshot() = default;
  Snapshot(double at, std::vector<Target> rows) : at(at), rows(std::move(rows)) {}
  // Stores the time point's seconds since 1970 times 1000.
  Snapshot(Date taken, std::vector<Target> rows);

  Date date() const;  // `at` / 1000 seconds after 1970

  bool operator==(const Snapshot&) const = default;
};

// Both keys are required; one row that does not decode fails the whole snapshot.
void to_json(nlohmann::json& json, const Snapshot& snapshot);
void from_json(const nlohmann::json& json, Snapshot& snapshot);

}  // namespace ostrel::ChromeInspector

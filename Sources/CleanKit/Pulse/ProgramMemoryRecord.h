#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/MachinePulse.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// How much memory each program of 200 MiB or more held at one moment, keyed by the program's id.
struct ProgramMemoryRecord {
  // The smallest program a record keeps.
  static constexpr std::int64_t smallestKB = 204'800;

  Date t;
  std::map<std::string, std::int64_t> programs;  // id → KiB
  std::map<std::string, std::string> names;      // id → display name

  ProgramMemoryRecord() = default;
  ProgramMemoryRecord(Date t, std::map<std::string, std::int64_t> programs,
                      std::map<std::string, std::string> names);
  // The programs of at least 204,800 KiB; of two with one id the larger memory and the first name
  // are kept.
  ProgramMemoryRecord(const std::vector<MachinePulse::Hog>& programs, Date at);

  bool operator==(const ProgramMemoryRecord&) const = default;
};

// {"names": {...}, "programs": {...}, "t": seconds since 1970}; all three keys are required.
void to_json(nlohmann::json& json, const ProgramMemoryRecord& record);
void from_json(const nlohmann::json& json, ProgramMemoryRecord& record);

}  // namespace ostrel

#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Pulse/MemoryBreakdown.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One line of the pulse history: a reading cut down to the machine-wide numbers and at most
// three programs.
struct PulseRecord {
  struct Program {
    std::string name;
    double cpu = 0;  // percent of one core
    std::int64_t memoryKB = 0;
    std::optional<std::string> project = std::nullopt;
    std::optional<std::string> owner = std::nullopt;
    bool operator==(const Program&) const = default;
  };

  Date t;  // the reading's time
  double load1 = 0;
  std::int64_t cores = 0;
  MachinePulse::Memory memory = MachinePulse::Memory::normal;
  std::int64_t swapUsedMB = 0;
  std::int64_t swapTotalMB = 0;
  MachinePulse::Thermal thermal = MachinePulse::Thermal::nominal;
  std::vector<Program> top;
  std::optional<std::int64_t> usedMB = std::nullopt;        // app + wired + compressed, MiB
  std::optional<std::int64_t> compressedMB = std::nullopt;  // MiB

  PulseRecord() = default;
  PulseRecord(Date t, double load1, std::int64_t cores, MachinePulse::Memory memory, std::int64_t swapUsedMB,
              std::int64_t swapTotalMB, MachinePulse::Thermal thermal, std::vector<Program> top);
  // `top` names the two busiest programs, then the heaviest one not yet named (a program appears
  // once, by id); the memory fields come from the breakdown when there is one.
  PulseRecord(const MachinePulse& pulse, const std::optional<MemoryBreakdown>& memory);

  bool operator==(const PulseRecord&) const = default;
};

// Keys are the field names; "t" is seconds since 1970; absent optionals are left out, and only
// "usedMB", "compressedMB", "project" and "owner" may be missing when read (CleanKitError else).
void to_json(nlohmann::json& json, const PulseRecord::Program& program);
void from_json(const nlohmann::json& json, PulseRecord::Program& program);
void to_json(nlohmann::json& json, const PulseRecord& record);
void from_json(const nlohmann::json& json, PulseRecord& record);

}  // namespace ostrel

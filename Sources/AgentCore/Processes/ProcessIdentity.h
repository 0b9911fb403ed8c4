#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "AgentCore/Time/Date.h"

namespace ostrel {

// Pins one process down, so that an action taken later can check that the pid still names the
// same process: read `ProcessTable::identity(pid)` again right before signalling and compare. A
// reused pid differs in start time or executable; a process that has gone has no identity.
struct ProcessIdentity {
  int32_t pid = 0;
  uint32_t uid = 0;  // effective user id
  Date started;      // start time, to the kernel's clock tick
  std::string executable;

  bool operator==(const ProcessIdentity&) const = default;
};

// {"pid": 4242, "uid": 1000, "started": 1765550000.25, "executable": "/usr/bin/node"}; the start
// time in seconds since 1970.
void to_json(nlohmann::json& json, const ProcessIdentity& identity);
void from_json(const nlohmann::json& json, ProcessIdentity& identity);

}  // namespace ostrel

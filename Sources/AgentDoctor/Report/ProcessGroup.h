#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ostrel {

// One family of agent processes, as the process check groups them.
struct ProcessGroup {
  std::string name;
  int64_t count = 0;
  int64_t detached = 0;  // members whose parent exited and that launchd does not manage
  double cpu = 0;        // summed percent
  double rssMB = 0;      // summed resident memory
  double oldest = 0;     // seconds since the oldest member started

  bool operator==(const ProcessGroup&) const = default;
};

void to_json(nlohmann::json& json, const ProcessGroup& group);
void from_json(const nlohmann::json& json, ProcessGroup& group);

}  // namespace ostrel

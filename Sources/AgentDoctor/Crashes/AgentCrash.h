#pragma once

#include <string>

namespace ostrel {

// One crash report of a process an agent started.
struct AgentCrash {
  std::string file;      // the report's full path
  std::string procName;  // "procName" of the report
  std::string procPath;  // "procPath" of the report
  std::string parent;    // "parentProc" as written
  std::string reason;    // termination indicator and first application message, "; "-joined

  bool operator==(const AgentCrash&) const = default;
};

}  // namespace ostrel

#pragma once

#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Time/Date.h"
#include "CleanKit/Model/ScanOptions.h"
#include "CleanKit/Scanners/ProjectSignals.h"

#include <set>
#include <string>
#include <vector>

namespace ostrel {

// What every scanner of one disk scan is handed, built once per scan by DiskScanner::scan. The
// scanners only read it.
struct ScanContext {
  ScanOptions options;
  Date now;                                  // the scan's start; staleness is measured from here
  ProcessTable processes;                    // the user's processes, read once, without CPU figures
  std::set<std::string> agentDirs;           // working folders of running AI agents
  std::set<std::string> liveClaudeSessions;  // ids of Claude Code sessions whose process lives
  ProjectSignals signals;                    // empty; the project scanner gathers its own
  std::vector<Date> liveClaudeStarts;        // start times of those sessions
};

}  // namespace ostrel

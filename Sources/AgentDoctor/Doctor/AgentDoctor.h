#pragma once

#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "AgentDoctor/Report/DoctorReport.h"

// One diagnosis of the user's AI agents, run synchronously on the calling thread (the app uses a
// background task). Never throws.
namespace ostrel::AgentDoctor {

// Configuration discovery and its checks, launch agents, crash reports and processes, then the
// report: findings sorted by severity, area and insertion; items by area, derived severity and
// insertion; the language mark of the texts. A stop seen before the report is assembled gives an
// empty report marked cancelled; a stop seen only at the end marks the full report cancelled.
DoctorReport run(const DoctorEnvironment& env);

}  // namespace ostrel::AgentDoctor

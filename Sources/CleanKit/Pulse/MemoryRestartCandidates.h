#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Pulse/MemoryRestartCandidate.h"
#include "CleanKit/Pulse/ProgramMemoryRecord.h"

#include <string>
#include <vector>

// Which of the current programs are worth a restart. Pure functions.
namespace ostrel::MemorySuspects {

// Of the quittable programs (grouped by memory): `growing` when the program has at least three
// history records over at least an hour, holds 500 MiB or more now, grew 300 MiB or more from its
// lowest point to at least 1.5 times that point, and still holds 90 % of its highest; otherwise
// `longRunning` when it has run a day or more and holds 1.5 GiB or more. Growing suspects first,
// then larger ones first; `history` oldest first.
std::vector<MemorySuspect> find(const std::vector<MachinePulse::Hog>& programs,
                                const std::vector<ProgramMemoryRecord>& history, Date now);

// A short duration in the current language: days from 2 days on, hours from one hour, else
// minutes (at least 1), each truncated ("%1$@ d", "%1$@ h", "%1$@ min").
std::string duration(double seconds);

}  // namespace ostrel::MemorySuspects

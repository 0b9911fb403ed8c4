#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/PulseRecord.h"

#include <optional>
#include <string>
#include <vector>

// The pulse history chart of the pulse card, as plain functions: which records it draws, where,
// which one a tap picks and what the caption under it says.
namespace ostrel::PulseHistoryRules {

// The chart shows at all only with two records or more in the recorder (whatever their age).
bool shows(const std::vector<PulseRecord>& recent);
// The records of the last `hours` hours (a record exactly that old included), in their order.
std::vector<PulseRecord> records(const std::vector<PulseRecord>& recent, int hours, Date now);
// The plotted value: load per core, a record without cores counting one.
double load(const PulseRecord& record);
// The record nearest to `at`; of equally near records the earliest. Nothing for no records.
std::optional<PulseRecord> nearest(const std::vector<PulseRecord>& records, Date at);
// "<time> · load <n> · <programs>": each program with its CPU ("153%") from 50 % up, else its
// memory; `time` is the record's time as the caller writes it.
std::string caption(const PulseRecord& record, const std::string& time);

}  // namespace ostrel::PulseHistoryRules

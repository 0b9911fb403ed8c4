/*
 * Selects, scales and describes recorded pulses for a chart. The functions keep no state and work
 * on what is passed in: records cuts a list to a time window, nearest picks one entry from a list,
 * and caption turns one entry into text, with whole writing its load and CPU figures.
 */
#include "OstrelApp/Models/Views/PulseHistoryRules.h"

#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelL10n/L10n.h"

#include <cmath>
#include <limits>

namespace ostrel::PulseHistoryRules {
namespace {

// Truncated toward zero ("99.9" → "99"), or rounded half away from zero; 0 for what is no number.
std::string whole(double value, bool round) {
  if (!std::isfinite(value)) return "0";
  const double cut = round ? std::round(value) : std::trunc(value);
  // A long long ends near 9.22e18 and casting a larger double is undefined, so such values give
  // "0" before the cast.
  if (std::fabs(cut) >= 9.2e18) return "0";
  return std::to_string(static_cast<long long>(cut));
}

}  // namespace

bool shows(const std::vector<PulseRecord>& recent) {
  return recent.size() >= 2;
}

std::vector<PulseRecord> records(const std::vector<PulseRecord>& recent, int hours, Date now) {
  const double from = secondsSince1970(now) - hours * 3600.0;
  std::vector<PulseRecord> kept;
  for (const auto& record : recent) {
    if (secondsSince1970(record.t) >= from) kept.push_back(record);
  }
  return kept;
}

double load(const PulseRecord& record) {
  // Load 6 on 4 cores gives 1.5; a core count below 1 divides by one, never by zero.
  return record.load1 / static_cast<double>(record.cores < 1 ? 1 : record.cores);
}

std::optional<PulseRecord> nearest(const std::vector<PulseRecord>& records, Date at) {
  if (records.empty()) return std::nullopt;
  const PulseRecord* best = &records.front();
  double bestDistance = std::fabs(secondsSince1970(best->t) - secondsSince1970(at));
  for (const auto& record : records) {
    const double distance = std::fabs(secondsSince1970(record.t) - secondsSince1970(at));
    // Strictly less, so on a tie the record that comes first in the list stays.
    if (distance < bestDistance) {
      best = &record;
      bestDistance = distance;
    }
  }
  return *best;
}

std::string caption(const PulseRecord& record, const std::string& time) {
  std::string programs;
  for (const auto& program : record.top) {
    if (!programs.empty()) programs += " \u00B7 ";
    programs += program.name + " ";
    // The test sees the untruncated figure: 49.9 shows memory, 50.7 shows "50%".
    programs += program.cpu >= 50 ? whole(program.cpu, false) + "%"
                                  : MemoryFormat::stringFromKibibytes(program.memoryKB);
  }
  return tr("%1$@ · load %2$@ · %3$@", time, whole(record.load1, true), programs);
}

}  // namespace ostrel::PulseHistoryRules

#pragma once

#include "CleanKit/Model/ScanReport.h"

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// Finished scan reports kept on disk for reuse while young and made for the same scope:
//   <cache>/ostrel/clean-report.json            the latest save, any scope
//   <cache>/ostrel/clean-reports/<scope>.json   the newest save per scope
// where <cache> is the home's cache folder (SystemPaths::base(Base::cache, home), ~/.cache).
// <scope> is the SHA-256 of the report's scope fields. The cache is always optional: nothing here
// reports an error, and a missing, unreadable, invalid, too old or foreign report is not used. A
// cache folder that may not answer (reached through a link onto a network or FUSE mount, or on
// such a mount in the home) is never asked: nothing is stored, found or removed there.
// One process-wide lock (not re-entrant) serialises save, load and invalidate.
namespace ScanReportCache {

std::string url(const std::string& home);

// Stores a valid, finished report (atomically); keeps a newer report of the same scope and
// prunes the scope folder to its 32 most recently modified entries.
void save(const ScanReport& report, const std::string& home);

// The newest valid report started at most `maxAge` seconds before `now` (not after it) for which
// `matching` answers true. `matching` runs under the lock and must not call back into the cache.
// A report whose items carry commands or after-clean lines of a shape this program does not
// produce (CommandForms) is never returned.
std::optional<ScanReport> load(const std::string& home, double maxAge, Date now,
                               const std::function<bool(const ScanReport&)>& matching);

// Removes every cached report; absence is fine.
void invalidate(const std::string& home);

// The 64-hex-digit scope key of a report (exposed for tests and tools).
std::string scopeKey(const ScanReport& report);

// Whether a report may be stored or used: not cancelled, a finite non-negative duration, unique
// non-empty item ids and part ids, no negative sizes and no overflowing sums.
bool valid(const ScanReport& report);

}  // namespace ScanReportCache
}  // namespace ostrel

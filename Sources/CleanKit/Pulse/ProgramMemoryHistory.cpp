/*
 * Keeps a rolling file of program memory records. `append` and `records` both take the lock and
 * then load the file through `readLocked`; only `append` writes it back.
 */
#include "CleanKit/Pulse/ProgramMemoryHistory.h"

#include "CleanKit/Pulse/JsonLines.h"
#include "Platform/SystemPaths.h"

#include <nlohmann/json.hpp>

namespace ostrel {

std::filesystem::path ProgramMemoryHistory::defaultURL() {
  return SystemPaths::own(SystemPaths::Base::state) / "memory-history.jsonl";
}

ProgramMemoryHistory::ProgramMemoryHistory(std::filesystem::path url) : url_(std::move(url)) {}

// The caller must already hold `lock_`; locking it again here would deadlock, as `std::mutex` is
// not recursive.
std::vector<ProgramMemoryRecord> ProgramMemoryHistory::readLocked() const {
  return JsonLines::readByTime<ProgramMemoryRecord>(url_);
}

void ProgramMemoryHistory::append(const ProgramMemoryRecord& record, Date now) {
  std::lock_guard guard(lock_);
  std::vector<std::string> lines;
  for (const auto& kept : readLocked()) {
    // A record exactly `keep` seconds old stays, and so does one dated after `now`.
    if (secondsSince1970(now) - secondsSince1970(kept.t) > keep) continue;
    if (auto line = JsonLines::encode(kept)) lines.push_back(std::move(*line));
  }
  if (auto line = JsonLines::encode(record)) lines.push_back(std::move(*line));
  JsonLines::replace(url_, lines);
}

std::vector<ProgramMemoryRecord> ProgramMemoryHistory::records(Date since) {
  std::lock_guard guard(lock_);
  auto records = readLocked();
  std::erase_if(records, [&](const ProgramMemoryRecord& record) { return record.t < since; });
  return records;
}

}  // namespace ostrel

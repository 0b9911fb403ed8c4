#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/ProgramMemoryRecord.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace ostrel {

// One day of program memory records in a JSON-lines file, one record per line, keys sorted:
//
//   {"names":{"cmd:node|~\/app":"node"},"programs":{"cmd:node|~\/app":812000},"t":1765550000.5}
//
// Every append reads the file, drops records more than a day older than `now`, adds the new one
// at the end and writes the file whole, atomically; lines that do not decode are dropped then.
// Nothing is reported: an unreadable file gives no records, a failed write leaves the old file.
// Each operation holds the object's lock; two objects on one file are not coordinated.
class ProgramMemoryHistory {
 public:
  static constexpr double keep = 86'400;

  // <state>/ostrel/memory-history.jsonl (SystemPaths::own(Base::state), ~/.local/state/ostrel)
  static std::filesystem::path defaultURL();

  explicit ProgramMemoryHistory(std::filesystem::path url);  // touches no file

  const std::filesystem::path& url() const { return url_; }

  void append(const ProgramMemoryRecord& record, Date now);
  // The records at or after `since`, oldest first.
  std::vector<ProgramMemoryRecord> records(Date since);

 private:
  std::vector<ProgramMemoryRecord> readLocked() const;

  std::filesystem::path url_;
  std::mutex lock_;
};

}  // namespace ostrel

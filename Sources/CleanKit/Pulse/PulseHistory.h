#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/PulseRecord.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// About one day of pulse records in a JSON-lines file, one record per line:
//
//   {"compressedMB":0,"cores":8,"load1":1.25,"memory":"normal","swapTotalMB":2047,"swapUsedMB":0,
//    "t":1765550000.5,"thermal":"nominal","top":[{"cpu":153.2,"memoryKB":812000,"name":"node",...}]}
//
// Appends add one line at the end; now and then (at the first append of an object's life, then
// every 59 appends) the file is rewritten whole with the records of the last 24 hours, in time
// order. Nothing here reports an error: a record that cannot be encoded is not written, a file
// that cannot be read counts as empty, lines that do not decode are skipped (and dropped by the
// next compaction), and a failed write leaves the old content.
//
// Every operation holds the object's lock from start to end, so one shared object serves a
// writer and readers on other threads. Two objects (or processes) on one file are not
// coordinated.
class PulseHistory {
 public:
  static constexpr double keep = 86'400;  // seconds a record stays at compaction

  // <state>/ostrel/pulse-history.jsonl (SystemPaths::own(Base::state), ~/.local/state/ostrel)
  static std::filesystem::path defaultURL();

  explicit PulseHistory(std::filesystem::path url);  // touches no file

  const std::filesystem::path& url() const { return url_; }

  void append(const PulseRecord& record, Date now);
  // Keeps the records at most `keep` seconds older than `now` (later ones included), in time order.
  void compact(Date now);
  // Every record at or after `since`, oldest first (equal times in file order).
  std::vector<PulseRecord> records(Date since);

  // One program's share of the busy time of a list of records.
  struct Share {
    std::string name;
    std::int64_t minutes = 0;
    double peakCPU = 0;
    std::int64_t peakMemoryKB = 0;
    std::optional<std::string> project = std::nullopt;
    std::optional<std::string> owner = std::nullopt;
    bool operator==(const Share&) const = default;
  };
  // Busy minutes per program over records given oldest first: a record is busy when its load is
  // at least its cores (at least 1), memory pressure is not normal, or it is hot; it stands for
  // the time to the next record (at most 600 s), the last one for `interval`. Most minutes first,
  // then the highest peak memory.
  static std::vector<Share> blame(const std::vector<PulseRecord>& records, double interval);

 private:
  std::vector<PulseRecord> readLocked() const;
  void compactLocked(Date now);

  std::filesystem::path url_;
  std::mutex lock_;
  int appendsSinceCompact_ = 0;
};

void to_json(nlohmann::json& json, const PulseHistory::Share& share);
void from_json(const nlohmann::json& json, PulseHistory::Share& share);

}  // namespace ostrel

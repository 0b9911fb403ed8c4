/*
 * Stores machine readings in a line-based file and works out from them which programs were named
 * while the machine was busy. The public operations that read or write the file take the lock and
 * then call the Locked helpers, which expect it to be held; the lock is not recursive, so these
 * operations must not call each other. blame stands apart: it works on the list it is given and
 * uses neither file nor lock.
 */
#include "CleanKit/Pulse/PulseHistory.h"

#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Pulse/JsonLines.h"
#include "Platform/SystemPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace ostrel {
namespace {

constexpr int compactEvery = 60;
constexpr double longestGap = 600;

// A core count of 0 or less is taken as 1. On 8 cores a load of 8.0 is busy, while 7.9 needs
// memory or heat to make it so.
bool isBusy(const PulseRecord& record) {
  const double cores = record.cores > 0 ? static_cast<double>(record.cores) : 1.0;
  return record.load1 >= cores || record.memory != MachinePulse::Memory::normal ||
         record.thermal == MachinePulse::Thermal::serious ||
         record.thermal == MachinePulse::Thermal::critical;
}

}  // namespace

std::filesystem::path PulseHistory::defaultURL() {
  return SystemPaths::own(SystemPaths::Base::state) / "pulse-history.jsonl";
}

PulseHistory::PulseHistory(std::filesystem::path url) : url_(std::move(url)) {}

std::vector<PulseRecord> PulseHistory::readLocked() const {
  return JsonLines::readByTime<PulseRecord>(url_);
}

void PulseHistory::compactLocked(Date now) {
  // Reset before the file work, so a rewrite that fails is not tried again at the very next
  // append.
  appendsSinceCompact_ = 1;
  std::vector<std::string> lines;
  for (const auto& record : readLocked()) {
    if (secondsSince1970(now) - secondsSince1970(record.t) > keep) continue;
    if (auto line = JsonLines::encode(record)) lines.push_back(std::move(*line));
  }
  JsonLines::replace(url_, lines);
}

void PulseHistory::append(const PulseRecord& record, Date now) {
  std::lock_guard guard(lock_);
  const auto line = JsonLines::encode(record);
  if (!line) return;
  JsonLines::append(url_, *line);
  // compactLocked leaves 1 and the increment below makes it 2, so the 59th append after this one
  // sees 60 and compacts again.
  if (appendsSinceCompact_ == 0 || appendsSinceCompact_ >= compactEvery) compactLocked(now);
  ++appendsSinceCompact_;
}

void PulseHistory::compact(Date now) {
  std::lock_guard guard(lock_);
  compactLocked(now);
}

std::vector<PulseRecord> PulseHistory::records(Date since) {
  std::lock_guard guard(lock_);
  auto records = readLocked();
  std::erase_if(records, [&](const PulseRecord& record) { return record.t < since; });
  return records;
}

std::vector<PulseHistory::Share> PulseHistory::blame(const std::vector<PulseRecord>& records,
                                                     double interval) {
  std::map<std::string, Share> shares;
  for (size_t index = 0; index < records.size(); ++index) {
    const PulseRecord& record = records[index];
    if (!isBusy(record)) continue;
    // Readings 300 s apart give 5 minutes; a gap of two hours is cut to 600 s and gives 10.
    // Records out of order would give a negative span and take minutes away.
    const double span =
        index + 1 < records.size()
            ? std::min(secondsSince1970(records[index + 1].t) - secondsSince1970(record.t), longestGap)
            : interval;
    // Rounded half away from zero; a span that is no finite number counts no minutes.
    const double rounded = std::round(span / 60.0);
    const auto minutes =
        std::isfinite(rounded) && std::fabs(rounded) < 9e15 ? static_cast<std::int64_t>(rounded) : 0;
    for (const auto& program : record.top) {
      // Merged by name, as the records hold no id. Project and owner come from the first busy
      // record that names the program.
      auto [found, added] = shares.try_emplace(program.name);
      Share& share = found->second;
      if (added) {
        share.name = program.name;
        share.project = program.project;
        share.owner = program.owner;
      }
      share.minutes += minutes;
      share.peakCPU = std::max(share.peakCPU, program.cpu);
      share.peakMemoryKB = std::max(share.peakMemoryKB, program.memoryKB);
    }
  }
  std::vector<Share> list;
  for (auto& [name, share] : shares) list.push_back(std::move(share));
  // The map hands the shares over in name order, and the stable sort keeps that order for full
  // ties.
  std::stable_sort(list.begin(), list.end(), [](const Share& a, const Share& b) {
    if (a.minutes != b.minutes) return a.minutes > b.minutes;
    return a.peakMemoryKB > b.peakMemoryKB;
  });
  return list;
}

void to_json(nlohmann::json& json, const PulseHistory::Share& share) {
  json = {{"name", share.name},
          {"minutes", share.minutes},
          {"peakCPU", share.peakCPU},
          {"peakMemoryKB", share.peakMemoryKB}};
  if (share.project) json["project"] = *share.project;
  if (share.owner) json["owner"] = *share.owner;
}

void from_json(const nlohmann::json& json, PulseHistory::Share& share) {
  using namespace JsonRead;
  share = PulseHistory::Share{};
  share.name = string(required(json, "name"), "name");
  share.minutes = int64(required(json, "minutes"), "minutes");
  share.peakCPU = number(required(json, "peakCPU"), "peakCPU");
  share.peakMemoryKB = int64(required(json, "peakMemoryKB"), "peakMemoryKB");
  if (const auto* value = optional(json, "project")) share.project = string(*value, "project");
  if (const auto* value = optional(json, "owner")) share.owner = string(*value, "owner");
}

}  // namespace ostrel

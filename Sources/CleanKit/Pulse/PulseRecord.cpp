/*
 * Condenses a full machine reading into a small record and converts it to and from JSON. The main
 * work is the choice of programs: the reading's list is sorted twice, by processor use and by
 * memory, and the two orders are walked as one until three programs are named. Decoding is strict,
 * so a single bad program makes the whole record fail.
 */
#include "CleanKit/Pulse/PulseRecord.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace ostrel {

PulseRecord::PulseRecord(Date t, double load1, std::int64_t cores, MachinePulse::Memory memory,
                         std::int64_t swapUsedMB, std::int64_t swapTotalMB, MachinePulse::Thermal thermal,
                         std::vector<Program> top)
    : t(t),
      load1(load1),
      cores(cores),
      memory(memory),
      swapUsedMB(swapUsedMB),
      swapTotalMB(swapTotalMB),
      thermal(thermal),
      top(std::move(top)) {}

PulseRecord::PulseRecord(const MachinePulse& pulse, const std::optional<MemoryBreakdown>& breakdown)
    : PulseRecord(pulse.sampled, pulse.load1, pulse.cores, pulse.memory, pulse.swapUsedMB, pulse.swapTotalMB,
                  pulse.thermal, {}) {
  using Hog = MachinePulse::Hog;
  // The sorted copies leave the pulse untouched. The list of pointers below refers into them, so
  // they must not change until the loop is done. Programs equal in both figures keep the reading's
  // order.
  std::vector<Hog> byCPU = pulse.hogs;
  std::stable_sort(byCPU.begin(), byCPU.end(), [](const Hog& a, const Hog& b) {
    if (a.cpu != b.cpu) return a.cpu > b.cpu;
    return a.memoryKB > b.memoryKB;
  });
  std::vector<Hog> byMemory = pulse.hogs;
  std::stable_sort(byMemory.begin(), byMemory.end(),
                   [](const Hog& a, const Hog& b) { return a.memoryKB > b.memoryKB; });

  // With A at 150 % and 500,000 KiB, B at 80 % and 900,000, C at 5 % and 2,000,000 and D at 1 %
  // and 3,000,000, the order is A, B, D, C, B, A and top gets A, B, D.
  std::vector<const Hog*> order;
  for (size_t index = 0; index < byCPU.size() && index < 2; ++index) order.push_back(&byCPU[index]);
  for (const auto& hog : byMemory) order.push_back(&hog);
  std::set<std::string> picked;
  for (const Hog* hog : order) {
    if (top.size() >= 3) break;
    // insert reports false for an id already taken, so a program that is both busy and heavy
    // leaves its place to the next one by memory.
    if (!picked.insert(hog->id).second) continue;
    top.push_back(Program{hog->name, hog->cpu, hog->memoryKB, hog->project, hog->owner});
  }
  if (breakdown) {
    // Shifting by 20 turns bytes into whole MiB, rounding down: 1,572,864 becomes 1. Without a
    // breakdown both fields stay absent, which is not the same as 0.
    usedMB = static_cast<std::int64_t>(breakdown->used() >> 20);
    compressedMB = static_cast<std::int64_t>(breakdown->compressed >> 20);
  }
}

void to_json(nlohmann::json& json, const PulseRecord::Program& program) {
  json = {{"name", program.name}, {"cpu", program.cpu}, {"memoryKB", program.memoryKB}};
  if (program.project) json["project"] = *program.project;
  if (program.owner) json["owner"] = *program.owner;
}

void from_json(const nlohmann::json& json, PulseRecord::Program& program) {
  using namespace JsonRead;
  program = PulseRecord::Program{};
  program.name = string(required(json, "name"), "name");
  program.cpu = number(required(json, "cpu"), "cpu");
  program.memoryKB = int64(required(json, "memoryKB"), "memoryKB");
  if (const auto* value = optional(json, "project")) program.project = string(*value, "project");
  if (const auto* value = optional(json, "owner")) program.owner = string(*value, "owner");
}

void to_json(nlohmann::json& json, const PulseRecord& record) {
  json = {{"t", secondsSince1970(record.t)}, {"load1", record.load1},
          {"cores", record.cores},           {"memory", record.memory},
          {"swapUsedMB", record.swapUsedMB}, {"swapTotalMB", record.swapTotalMB},
          {"thermal", record.thermal},       {"top", record.top}};
  if (record.usedMB) json["usedMB"] = *record.usedMB;
  if (record.compressedMB) json["compressedMB"] = *record.compressedMB;
}

void from_json(const nlohmann::json& json, PulseRecord& record) {
  using namespace JsonRead;
  record = PulseRecord{};
  record.t = dateFromSeconds(number(required(json, "t"), "t"));
  record.load1 = number(required(json, "load1"), "load1");
  record.cores = int64(required(json, "cores"), "cores");
  record.memory = required(json, "memory").get<MachinePulse::Memory>();
  record.swapUsedMB = int64(required(json, "swapUsedMB"), "swapUsedMB");
  record.swapTotalMB = int64(required(json, "swapTotalMB"), "swapTotalMB");
  record.thermal = required(json, "thermal").get<MachinePulse::Thermal>();
  // A JSON null would loop zero times and pass as an empty list, so the type is checked first.
  const auto& top = required(json, "top");
  if (!top.is_array()) throw CleanKitError("top: expected an array");
  for (const auto& program : top) record.top.push_back(program.get<PulseRecord::Program>());
  if (const auto* value = optional(json, "usedMB")) record.usedMB = int64(*value, "usedMB");
  if (const auto* value = optional(json, "compressedMB")) record.compressedMB = int64(*value, "compressedMB");
}

}  // namespace ostrel

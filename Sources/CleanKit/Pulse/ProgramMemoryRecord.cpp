/*
 * Boils a list of running programs down to the large ones, in two maps that share the program id
 * as key, and turns that record into JSON and back.
 */
#include "CleanKit/Pulse/ProgramMemoryRecord.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ostrel {

ProgramMemoryRecord::ProgramMemoryRecord(Date t, std::map<std::string, std::int64_t> programs,
                                         std::map<std::string, std::string> names)
    : t(t), programs(std::move(programs)), names(std::move(names)) {}

ProgramMemoryRecord::ProgramMemoryRecord(const std::vector<MachinePulse::Hog>& hogs, Date at) : t(at) {
  for (const auto& hog : hogs) {
    if (hog.memoryKB < smallestKB) continue;
    // The limit above applies to each entry alone and nothing is summed: 150,000 and 300,000 KiB
    // under one id give 300,000 and the second entry's name.
    auto [found, added] = programs.try_emplace(hog.id, hog.memoryKB);
    if (!added) found->second = std::max(found->second, hog.memoryKB);
    names.try_emplace(hog.id, hog.name);
  }
}

void to_json(nlohmann::json& json, const ProgramMemoryRecord& record) {
  json = {{"t", secondsSince1970(record.t)}, {"programs", record.programs}, {"names", record.names}};
}

void from_json(const nlohmann::json& json, ProgramMemoryRecord& record) {
  using namespace JsonRead;
  record = ProgramMemoryRecord{};
  record.t = dateFromSeconds(number(required(json, "t"), "t"));
  // items() also walks an array, handing out positions as keys, so the type is checked before the
  // loop.
  const auto& programs = required(json, "programs");
  if (!programs.is_object()) throw CleanKitError("programs: expected an object");
  for (const auto& [key, value] : programs.items()) record.programs[key] = int64(value, "programs");
  record.names = stringMap(required(json, "names"), "names");
}

}  // namespace ostrel

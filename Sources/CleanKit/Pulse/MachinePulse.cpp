/*
 * Takes a reading of the machine's load, memory, swap, heat and disk, and converts readings and
 * their nested records to and from JSON. The figures come through MachineFigures, and a source
 * that gives nothing leaves a neutral or default value instead of failing the reading. Encoding
 * writes the required keys first and then adds the optional ones that are set. Decoding resets the
 * target, reads the required keys and then the optional ones, and a nested record that throws
 * fails the whole reading.
 */
#include "CleanKit/Pulse/MachinePulse.h"

#include "CleanKit/Model/JsonRead.h"
#include "CleanKit/Model/RawText.h"
#include "Platform/SystemPaths.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrel {
namespace {

// Each table serves both rawValue and from_json, so a changed entry alters what is written and
// what is accepted together.
constexpr std::array<std::string_view, 3> memoryNames = {"normal", "warning", "critical"};
constexpr std::array<std::string_view, 4> thermalNames = {"nominal", "fair", "serious", "critical"};
constexpr std::array<std::string_view, 6> verdictNames = {"hot",    "disk", "overloaded",
                                                          "memory", "busy", "ok"};

// An unset value leaves its key out instead of writing null. Call it after the object has been
// assigned, since that assignment replaces the whole JSON value.
template <class T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

// With no value for the key, the target keeps what it held, which is why the from_json functions
// reset their record first. The reader gets the value and the key, a form that int64, number,
// string and readList<T> all fit.
template <class T, class Read>
void readOptional(const nlohmann::json& json, const char* key, std::optional<T>& target, Read read) {
  if (const auto* value = JsonRead::optional(json, key)) target = read(*value, key);
}

// Decodes every element through its own from_json; one that throws ends the whole list, so no
// shortened list is returned.
template <class T>
std::vector<T> readList(const nlohmann::json& value, std::string_view what) {
  // Without this check nlohmann would also iterate other kinds of value: an object by its values,
  // a lone number as one element, and null as an empty list.
  if (!value.is_array()) throw CleanKitError(std::string(what) + ": expected an array");
  std::vector<T> list;
  for (const auto& element : value) list.push_back(element.get<T>());
  return list;
}

double seconds(const nlohmann::json& value, std::string_view what) {
  return JsonRead::number(value, what);
}

}  // namespace

// ---- Reading ----------------------------------------------------------------------------------

MachinePulse::Memory MachinePulse::memoryLevel(std::int32_t raw) {
  // The thresholds also place values between and outside the kernel's 1, 2 and 4: 0 and negative
  // numbers are normal, 3 is a warning, and 5 is critical.
  if (raw < 2) return Memory::normal;
  if (raw <= 3) return Memory::warning;
  return Memory::critical;
}

MachinePulse::Memory MachinePulse::memoryLevel(const MachineFigures& figures) {
  // A pressure that cannot be read counts as 0, which the thresholds above turn into normal.
  return memoryLevel(figures.memoryPressure().value_or(0));
}

// The platform's figures and what stands for them here (HostFigures says how each is read):
//   getloadavg                      <proc>/loadavg
//   kern.memorystatus_vm_pressure_level
//                                   <proc>/pressure/memory and MemAvailable of <proc>/meminfo
//   vm.swapusage                    SwapTotal and SwapFree of <proc>/meminfo
//   the process's thermal state     the host's thermal zones, else the simulated machine
//   the home volume's available capacity (plain and for important use)
//                                   statvfs of the home folder; both the same, since Linux
//                                   keeps no purgeable space
//   the active processor count      the processors online
MachinePulse MachinePulse::measure(std::vector<Hog> hogs, const MachineFigures& figures) {
  MachinePulse pulse;
  // Missing load averages become zeros. The third one, for 15 minutes, is not kept in the pulse.
  const std::array<double, 3> loads = figures.loadAverages().value_or(std::array<double, 3>{});
  pulse.load1 = loads[0];
  pulse.load5 = loads[1];
  pulse.memory = memoryLevel(figures);
  if (const auto swap = figures.swapUsage()) {
    // Shifting by 20 bits divides by 1,048,576 and rounds down, so 3,145,727 becomes 2. Without a
    // swap figure both fields keep their defaults.
    pulse.swapUsedMB = static_cast<std::int64_t>(swap->used >> 20);
    pulse.swapTotalMB = static_cast<std::int64_t>(swap->total >> 20);
  }
  const int thermal = figures.thermalState();
  // The range is checked before the cast, so a value such as -1 or 5 becomes nominal and not an
  // enumerator that does not exist.
  pulse.thermal = thermal >= 0 && thermal <= 3 ? static_cast<Thermal>(thermal) : Thermal::nominal;
  pulse.hogs = std::move(hogs);
  // Advice is kept only under memory pressure. This needs pulse.memory to be set already, and an
  // unreadable pressure, being normal, drops the advice as well.
  if (pulse.memory == Memory::normal) {
    for (auto& hog : pulse.hogs) hog.advice.reset();
  }
  // When the capacity cannot be read, both disk fields keep their defaults.
  if (const auto volume = figures.volumeCapacity(SystemPaths::home())) {
    pulse.diskFreeBytes = volume->available;
    pulse.diskAvailableBytes = volume->importantUsage;
  }
  pulse.cores = figures.activeProcessorCount();
  // Taken after the other figures, so the time marks the end of the reading.
  pulse.sampled = figures.now();
  return pulse;
}

// ---- JSON -------------------------------------------------------------------------------------

std::string_view rawValue(MachinePulse::Memory level) {
  return RawText::of(level, memoryNames);
}

std::string_view rawValue(MachinePulse::Thermal state) {
  return RawText::of(state, thermalNames);
}

std::string_view rawValue(MachinePulse::Verdict verdict) {
  return RawText::of(verdict, verdictNames);
}

// nlohmann finds these overloads by the argument's type, so a level can stand directly in the
// pulse's object below. Without them it would write an enumerator as its number. The thermal and
// verdict pairs work the same way.
void to_json(nlohmann::json& json, MachinePulse::Memory level) {
  json = std::string(rawValue(level));
}

void from_json(const nlohmann::json& json, MachinePulse::Memory& level) {
  level = RawText::read<MachinePulse::Memory>(json, memoryNames, "memory");
}

void to_json(nlohmann::json& json, MachinePulse::Thermal state) {
  json = std::string(rawValue(state));
}

void from_json(const nlohmann::json& json, MachinePulse::Thermal& state) {
  state = RawText::read<MachinePulse::Thermal>(json, thermalNames, "thermal");
}

void to_json(nlohmann::json& json, MachinePulse::Verdict verdict) {
  json = std::string(rawValue(verdict));
}

void from_json(const nlohmann::json& json, MachinePulse::Verdict& verdict) {
  verdict = RawText::read<MachinePulse::Verdict>(json, verdictNames, "verdict");
}

void to_json(nlohmann::json& json, const MachinePulse::Part& part) {
  // nlohmann turns a list of pairs that each begin with a string into an object. The assignment
  // discards whatever json held, so the optional keys have to follow it.
  json = {{"pid", part.pid}, {"role", part.role}, {"memoryKB", part.memoryKB}, {"cpu", part.cpu}};
  putOptional(json, "residentKB", part.residentKB);
  putOptional(json, "uptime", part.uptime);
}

void from_json(const nlohmann::json& json, MachinePulse::Part& part) {
  using namespace JsonRead;
  // Clears a reused target, so that an optional key absent from this JSON does not leave the
  // previous record's value behind.
  part = MachinePulse::Part{};
  part.pid = integer(required(json, "pid"), "pid");
  part.role = string(required(json, "role"), "role");
  part.memoryKB = int64(required(json, "memoryKB"), "memoryKB");
  part.cpu = number(required(json, "cpu"), "cpu");
  readOptional(json, "residentKB", part.residentKB, int64);
  readOptional(json, "uptime", part.uptime, number);
}

void to_json(nlohmann::json& json, const MachinePulse::Advice& advice) {
  json = {{"kind", advice.kind}, {"text", advice.text}, {"freesKB", advice.freesKB}};
  putOptional(json, "windows", advice.windows);
}

void from_json(const nlohmann::json& json, MachinePulse::Advice& advice) {
  using namespace JsonRead;
  advice = MachinePulse::Advice{};
  advice.kind = string(required(json, "kind"), "kind");
  advice.text = string(required(json, "text"), "text");
  advice.freesKB = int64(required(json, "freesKB"), "freesKB");
  // The windows have a JSON conversion of their own, so get is used here instead of a JsonRead
  // reader that takes the key.
  if (const auto* value = optional(json, "windows")) advice.windows = value->get<BrowserSession::Windows>();
}

void to_json(nlohmann::json& json, const MachinePulse::NextStep& step) {
  json = {{"kind", step.kind}, {"text", step.text}};
  putOptional(json, "program", step.program);
}

void from_json(const nlohmann::json& json, MachinePulse::NextStep& step) {
  using namespace JsonRead;
  step = MachinePulse::NextStep{};
  step.kind = string(required(json, "kind"), "kind");
  step.text = string(required(json, "text"), "text");
  readOptional(json, "program", step.program, string);
}

void to_json(nlohmann::json& json, const MachinePulse::Hog& hog) {
  // These six keys are the ones from_json requires; the optional ones below are written only when
  // set, and a reader must do without them.
  json = {{"id", hog.id},     {"name", hog.name},          {"cpu", hog.cpu}, {"memoryKB", hog.memoryKB},
          {"pids", hog.pids}, {"quittable", hog.quittable}};
  putOptional(json, "app", hog.app);
  putOptional(json, "project", hog.project);
  putOptional(json, "owner", hog.owner);
  putOptional(json, "residentKB", hog.residentKB);
  putOptional(json, "uptime", hog.uptime);
  putOptional(json, "pagesOpened", hog.pagesOpened);
  putOptional(json, "parts", hog.parts);
  putOptional(json, "advice", hog.advice);
  putOptional(json, "processIdentities", hog.processIdentities);
  putOptional(json, "applicationIdentity", hog.applicationIdentity);
}

void from_json(const nlohmann::json& json, MachinePulse::Hog& hog) {
  using namespace JsonRead;
  hog = MachinePulse::Hog{};
  hog.id = string(required(json, "id"), "id");
  hog.name = string(required(json, "name"), "name");
  hog.cpu = number(required(json, "cpu"), "cpu");
  hog.memoryKB = int64(required(json, "memoryKB"), "memoryKB");
  // The elements stay raw JSON until integer reads each one. A direct get<int>() would let
  // nlohmann cut 12.7 down to 12 without an error.
  for (const auto& pid : readList<nlohmann::json>(required(json, "pids"), "pids"))
    hog.pids.push_back(integer(pid, "pids"));
  hog.quittable = boolean(required(json, "quittable"), "quittable");
  readOptional(json, "app", hog.app, string);
  readOptional(json, "project", hog.project, string);
  readOptional(json, "owner", hog.owner, string);
  readOptional(json, "residentKB", hog.residentKB, int64);
  readOptional(json, "uptime", hog.uptime, number);
  readOptional(json, "pagesOpened", hog.pagesOpened, int64);
  // Each part goes through Part's from_json, so one part without a required key fails the whole
  // hog.
  readOptional(json, "parts", hog.parts, readList<MachinePulse::Part>);
  if (const auto* value = optional(json, "advice")) {
    // Not json::get: clang holds Advice for not default-constructible here (its member
    // initialisers sit inside the enclosing class, which was incomplete when it first asked).
    MachinePulse::Advice advice;
    from_json(*value, advice);
    hog.advice = std::move(advice);
  }
  readOptional(json, "processIdentities", hog.processIdentities, readList<ProcessIdentity>);
  if (const auto* value = optional(json, "applicationIdentity"))
    hog.applicationIdentity = value->get<ProcessIdentity>();
}

void to_json(nlohmann::json& json, const MachinePulse& pulse) {
  // The levels are written as names and the hogs through their own to_json. The sample time
  // becomes a plain number of seconds since 1970, which from_json turns back with dateFromSeconds.
  json = {{"load1", pulse.load1},
          {"load5", pulse.load5},
          {"cores", pulse.cores},
          {"thermal", pulse.thermal},
          {"memory", pulse.memory},
          {"swapUsedMB", pulse.swapUsedMB},
          {"swapTotalMB", pulse.swapTotalMB},
          {"hogs", pulse.hogs},
          {"sampled", secondsSince1970(pulse.sampled)}};
  putOptional(json, "diskFreeBytes", pulse.diskFreeBytes);
  putOptional(json, "diskAvailableBytes", pulse.diskAvailableBytes);
  putOptional(json, "othersCPU", pulse.othersCPU);
}

// "swapTotalMB" has a default for building a reading in code only: a JSON reading without it
// does not decode.
void from_json(const nlohmann::json& json, MachinePulse& pulse) {
  using namespace JsonRead;
  pulse = MachinePulse{};
  pulse.load1 = number(required(json, "load1"), "load1");
  pulse.load5 = number(required(json, "load5"), "load5");
  pulse.cores = int64(required(json, "cores"), "cores");
  // get leads to the enum's from_json above, which looks the text up in the same table that wrote
  // it.
  pulse.thermal = required(json, "thermal").get<MachinePulse::Thermal>();
  pulse.memory = required(json, "memory").get<MachinePulse::Memory>();
  pulse.swapUsedMB = int64(required(json, "swapUsedMB"), "swapUsedMB");
  pulse.swapTotalMB = int64(required(json, "swapTotalMB"), "swapTotalMB");
  // Hogs are decoded in array order, and a single one that throws rejects the whole pulse.
  pulse.hogs = readList<MachinePulse::Hog>(required(json, "hogs"), "hogs");
  pulse.sampled = dateFromSeconds(seconds(required(json, "sampled"), "sampled"));
  // These keys are absent when the writer had no value, so the fields then stay at the defaults
  // set by the reset above.
  readOptional(json, "diskFreeBytes", pulse.diskFreeBytes, int64);
  readOptional(json, "diskAvailableBytes", pulse.diskAvailableBytes, int64);
  readOptional(json, "othersCPU", pulse.othersCPU, number);
}

}  // namespace ostrel

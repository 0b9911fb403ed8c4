/*
 * Holds the fixed tables that give sensor keys their names and groups, and the rules for keys the
 * tables lack. quantity() derives the kind of measurement from a key's first letter, and that kind
 * then selects the table in name() and the limits in plausible(). Temperatures take a longer path
 * through temperature(), which also reports a group and whether the key counts as known. Sensors
 * identified by a product name instead of a key get their group from hidGroup(). The tables are
 * built on first use and not changed afterwards.
 */
#include "OstrelKit/Sensors/Catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace ostrel::Catalog {
namespace {

using Names = std::map<std::string, std::string, std::less<>>;

// The transparent comparator std::less<> lets callers search with a string_view without building a
// string. Display names are not unique, TA0P and TA0V are both "Ambient", so only the key
// identifies a sensor.
std::map<std::string, Entry, std::less<>> buildTemperatures() {
  using enum SensorGroup;
  std::map<std::string, Entry, std::less<>> table = {
      {"TC0P", {"CPU Proximity", cpu}},
      {"TC0D", {"CPU Die", cpu}},
      {"TC0E", {"CPU Die (virtual)", cpu}},
      {"TC0F", {"CPU Die (filtered)", cpu}},
      {"TC0H", {"CPU Heatsink", cpu}},
      {"TCXC", {"CPU PECI", cpu}},
      {"TCMX", {"CPU Max", cpu}},
      {"TCGC", {"CPU Integrated GPU", cpu}},
      {"TCSA", {"CPU System Agent", cpu}},
      {"TCAD", {"CPU Package", cpu}},
      {"TG0P", {"GPU Proximity", gpu}},
      {"TG1P", {"GPU Proximity 2", gpu}},
      {"TG0D", {"GPU Die", gpu}},
      {"TG0H", {"GPU Heatsink", gpu}},
      {"TGDD", {"GPU Die (digital)", gpu}},
      {"TGDE", {"GPU Die (estimated)", gpu}},
      {"TGDF", {"GPU Die (filtered)", gpu}},
      {"TGVF", {"GPU VRAM (filtered)", gpu}},
      {"TGVP", {"GPU VRAM Proximity", gpu}},
      {"TM0P", {"Memory Proximity", memory}},
      {"TM0S", {"Memory Slot", memory}},
      {"Tm0P", {"Mainboard Proximity", board}},
      {"TPCD", {"Platform Controller Hub", board}},
      {"TW0P", {"Wi-Fi Module", board}},
      {"Th0H", {"Heatpipe 0", board}},
      {"Th1H", {"Heatpipe 1", board}},
      {"Th2H", {"Heatpipe 2", board}},
      {"TTLD", {"Thunderbolt Left", board}},
      {"TTRD", {"Thunderbolt Right", board}},
      {"TaLC", {"Airflow Left", board}},
      {"TaRC", {"Airflow Right", board}},
      {"TI0P", {"Thunderbolt 1", board}},
      {"TI1P", {"Thunderbolt 2", board}},
      {"TH0F", {"SSD (filtered)", storage}},
      {"TH0X", {"SSD (max)", storage}},
      {"TH0P", {"SSD Proximity", storage}},
      {"TH0a", {"SSD A", storage}},
      {"TH0b", {"SSD B", storage}},
      {"TH1a", {"SSD C", storage}},
      {"TH1b", {"SSD D", storage}},
      {"TN0D", {"Northbridge Die", board}},
      {"TN0P", {"Northbridge Proximity", board}},
      {"TB0T", {"Battery", battery}},
      {"TB1T", {"Battery Cell 1", battery}},
      {"TB2T", {"Battery Cell 2", battery}},
      {"TB3T", {"Battery Cell 3", battery}},
      {"TA0P", {"Ambient", ambient}},
      {"TA0V", {"Ambient", ambient}},
      {"TA1P", {"Ambient 2", ambient}},
      {"Ts0P", {"Palm Rest", ambient}},
      {"Ts1P", {"Palm Rest 2", ambient}},
      {"Ts0S", {"Bottom Skin 1", ambient}},
      {"Ts1S", {"Bottom Skin 2", ambient}},
      {"Ts2S", {"Bottom Skin 3", ambient}},
  };
  // The core number is one upper-case hexadecimal digit, so 10 gives TCAC and 15 gives TCFC. A
  // core 16 would need two digits and make a five-character key. emplace() leaves an existing
  // entry alone.
  for (int core = 1; core <= 15; ++core) {
    table.emplace(fmt::format("TC{:X}C", core), Entry{fmt::format("CPU Core {}", core), cpu});
  }
  return table;
}

std::string lowercased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

// The local static is initialised once, even with several threads calling, and the returned
// reference stays valid until the program's static objects are destroyed.
const std::map<std::string, Entry, std::less<>>& temperatures() {
  static const auto table = buildTemperatures();
  return table;
}

const Names& power() {
  static const Names table = {
      {"PSTR", "System Total"},
      {"PDTR", "DC In"},
      {"PPBR", "Battery"},
      {"PCPC", "CPU Package"},
      {"PCPT", "CPU Package Total"},
      {"PCPG", "CPU Graphics"},
      {"PC0R", "CPU Rail"},
      {"PCPR", "CPU"},
      {"PG0R", "GPU Rail"},
      {"PGTR", "GPU"},
      {"PM0C", "Memory"},
      {"PZ0E", "Power Zone 0"},
      {"PMVC", "Memory"},
      {"PH0C", "Storage"},
  };
  return table;
}

const Names& voltages() {
  static const Names table = {{"VD0R", "DC In"},    {"VP0R", "Main Rail"}, {"VCAC", "CPU Core"},
                              {"VG0C", "GPU Core"}, {"VBAT", "Battery"},   {"VC0C", "CPU Core"}};
  return table;
}

const Names& currents() {
  static const Names table = {{"ID0R", "DC In"},   {"IC0R", "CPU Rail"},     {"IBAC", "Battery"},
                              {"IM0C", "Memory"},  {"IPBR", "Battery Rail"}, {"IG0R", "GPU Rail"},
                              {"IC0C", "CPU Core"}};
  return table;
}

const std::set<std::string, std::less<>>& essentialKeys() {
  static const std::set<std::string, std::less<>> keys = {
      "TC0P", "TC0D", "TC0E", "TCXC", "TCMX", "TCAD", "TG0P", "TG0D", "TGDF", "TM0P", "TH0X",
      "TH0F", "TB0T", "TA0P", "TA0V", "Ts0P", "PSTR", "PDTR", "PCPC", "PCPT", "PCPG", "PG0R"};
  return keys;
}

// An exact table entry wins; otherwise the second character decides, and its case matters. "Tp09"
// becomes "CPU P-Core 09" and is known, while "TP09" matches no rule and keeps its key as name in
// group other.
TemperatureName temperature(std::string_view key) {
  const auto& table = temperatures();
  if (auto found = table.find(key); found != table.end()) return {found->second, true};
  std::string own(key);
  // The rules below read the second character and cut off the first two, so keys of another length
  // or first letter leave here.
  if (key.size() != 4 || key[0] != 'T') return {{own, SensorGroup::other}, false};
  std::string suffix(key.substr(2));
  switch (key[1]) {
    case 'p':
      return {{"CPU P-Core " + suffix, SensorGroup::cpu}, true};
    case 'e':
      return {{"CPU E-Core " + suffix, SensorGroup::cpu}, true};
    case 'g':
      return {{"GPU " + suffix, SensorGroup::gpu}, true};
    // From here on the group is only inferred from the letter and the key is reported as unknown.
    // "TC9x" is listed as "CPU 9x" in group cpu, but Snapshot's aggregates, which count known
    // sensors only, pass over it.
    case 'C':
      return {{"CPU " + suffix, SensorGroup::cpu}, false};
    case 'G':
      return {{"GPU " + suffix, SensorGroup::gpu}, false};
    case 'M':
      return {{"Memory " + suffix, SensorGroup::memory}, false};
    case 'H':
      return {{"Storage " + suffix, SensorGroup::storage}, false};
    case 'B':
      return {{"Battery " + suffix, SensorGroup::battery}, false};
    case 'A':
    case 's':
      return {{own, SensorGroup::ambient}, false};
    default:
      return {{own, SensorGroup::other}, false};
  }
}

// Looks at the first character alone, so a result does not mean that the key is in a table or has
// four characters.
std::optional<Quantity> quantity(std::string_view key) {
  if (key.empty()) return std::nullopt;
  switch (key[0]) {
    case 'T':
      return Quantity::temperature;
    case 'P':
      return Quantity::power;
    case 'V':
      return Quantity::voltage;
    case 'I':
      return Quantity::current;
    default:
      return std::nullopt;
  }
}

DisplayName name(std::string_view key, Quantity kind) {
  const Names* table = nullptr;
  switch (kind) {
    // Temperatures return at once because their fallback can build a name from the key's pattern;
    // the other kinds share the plain table lookup below, where a missing key is shown as itself.
    case Quantity::temperature: {
      TemperatureName found = temperature(key);
      return {found.entry.name, found.known};
    }
    case Quantity::power:
      table = &power();
      break;
    case Quantity::voltage:
      table = &voltages();
      break;
    case Quantity::current:
      table = &currents();
      break;
  }
  if (auto found = table->find(key); found != table->end()) return {found->second, true};
  return {std::string(key), false};
}

bool isEssential(std::string_view key) {
  if (essentialKeys().contains(key)) return true;
  // The same three patterns that temperature() reports as known without a table entry. They are
  // matched by form, so such keys need not be listed one by one.
  return key.size() == 4 && key[0] == 'T' && (key[1] == 'p' || key[1] == 'e' || key[1] == 'g');
}

// Matches parts of the name regardless of case, which is why the rules are written in lower case.
// "PMU tdie1" falls under cpu, "PMU tdev1" matches nothing and becomes board, and a name holding
// both "gpu" and "soc" is gpu because that rule comes first.
SensorGroup hidGroup(std::string_view productName) {
  // Tested in this order; the first substring found decides.
  static constexpr std::pair<std::string_view, SensorGroup> rules[] = {
      {"gpu", SensorGroup::gpu},         {"pacc", SensorGroup::cpu},
      {"eacc", SensorGroup::cpu},        {"soc", SensorGroup::cpu},
      {"pmu tdie", SensorGroup::cpu},    {"cpu", SensorGroup::cpu},
      {"nand", SensorGroup::storage},    {"ssd", SensorGroup::storage},
      {"battery", SensorGroup::battery}, {"gas gauge", SensorGroup::battery},
      {"ambient", SensorGroup::ambient}, {"skin", SensorGroup::ambient},
  };
  std::string name = lowercased(productName);
  for (const auto& [part, group] : rules) {
    if (name.find(part) != std::string::npos) return group;
  }
  return SensorGroup::board;
}

// Tells whether a reading can be real for its kind. Temperature limits are exclusive, so 1 and 130
// are both rejected; power and voltage accept 0 but nothing negative; current is signed and must
// lie strictly between -50 and 50.
bool plausible(double value, Quantity kind) {
  if (!std::isfinite(value)) return false;
  switch (kind) {
    case Quantity::temperature:
      return value > 1 && value < 130;
    case Quantity::power:
      return value >= 0 && value < 1000;
    case Quantity::voltage:
      return value >= 0 && value < 100;
    case Quantity::current:
      return value > -50 && value < 50;
  }
  // Reached only for a value outside the enumeration, since each listed kind returns above.
  return false;
}

}  // namespace ostrel::Catalog

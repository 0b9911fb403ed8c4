#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "OstrelKit/Model/Quantity.h"
#include "OstrelKit/Model/SensorGroup.h"

namespace ostrel {

// The system's fixed knowledge of SMC keys: which keys are temperature, power, voltage and
// current sensors, the names people see, the group of every temperature, the essential keys, the
// group of a HID sensor by its product name and the believable range of each kind of value.
// Keys are case-sensitive ("TH0a" and "TH0A" differ). The tables are built once on first use and
// never change; everything here may be called from any thread.
namespace Catalog {

struct Entry {
  std::string name;
  SensorGroup group = SensorGroup::other;
  bool operator==(const Entry&) const = default;
};

const std::map<std::string, Entry, std::less<>>& temperatures();
const std::map<std::string, std::string, std::less<>>& power();
const std::map<std::string, std::string, std::less<>>& voltages();
const std::map<std::string, std::string, std::less<>>& currents();
const std::set<std::string, std::less<>>& essentialKeys();

struct TemperatureName {
  Entry entry;
  bool known = false;
};

// The listed entry of a temperature key; otherwise a name and group derived from the key's second
// character ("Tp0D" is "CPU P-Core 0D", known; "TC0X" is "CPU 0X", unknown); a key that is not
// four characters starting with "T" keeps its own name, group other, unknown.
TemperatureName temperature(std::string_view key);

// By the first character: "T" temperature, "P" power, "V" voltage, "I" current; else nothing.
std::optional<Quantity> quantity(std::string_view key);

struct DisplayName {
  std::string name;
  bool known = false;
};

// The name of a key of the given kind; a key without a row keeps its own name, unknown.
DisplayName name(std::string_view key, Quantity quantity);

// Listed essential keys, and the Apple silicon per-core and GPU temperatures ("Tp..", "Te..",
// "Tg..").
bool isEssential(std::string_view key);

// The group of a HID thermal sensor by its product name; unmatched names are board.
SensorGroup hidGroup(std::string_view productName);

// Whether a value is believable for its kind; never for infinities or not-a-number.
bool plausible(double value, Quantity quantity);

}  // namespace Catalog
}  // namespace ostrel

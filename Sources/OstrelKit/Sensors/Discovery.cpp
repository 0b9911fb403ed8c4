/*
 * Turns a machine's discovery into line-based text and back, so that a later start can skip the
 * walk over the SMC's keys. A line begins with a tag, its fields are separated by single spaces,
 * and free text such as a name comes last, because the last field alone may hold spaces. Writer
 * and parser depend on the same field order, so a change to one needs the same change in the other
 * and a new formatVersion. Parsing is all or nothing: a field that fails its check discards the
 * whole text, and the caller walks the keys again.
 */
#include "OstrelKit/Sensors/Discovery.h"

#include "Platform/Text/Utf8.h"

#include <fmt/format.h>

#include <limits>

namespace ostrel {
namespace {

std::string oneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  return line;
}

const char* flag(bool value) {
  return value ? "1" : "0";
}

// Cuts a line into exactly `count` fields: each space ends a field until count - 1 are cut, and
// the last field is the rest of the line. Absent when there are fewer.
bool cut(std::string_view line, size_t count, std::vector<std::string_view>& fields) {
  // With a count of 4, "f 0 1 Left Fan" becomes "f", "0", "1" and "Left Fan": the loop stops after
  // three fields, so the name keeps its space. The fields are views into the line and stay valid
  // only as long as the text behind it.
  fields.clear();
  while (fields.size() + 1 < count) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    fields.push_back(line.substr(0, space));
    line.remove_prefix(space + 1);
  }
  fields.push_back(line);
  return true;
}

// Digits only (and a-f when hexadecimal), never empty, no more than `limit`.
std::optional<std::uint64_t> number(std::string_view field, bool hexadecimal, std::uint64_t limit) {
  if (field.empty()) return std::nullopt;
  std::uint64_t base = hexadecimal ? 16 : 10;
  std::uint64_t value = 0;
  for (char c : field) {
    std::uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint64_t>(c - '0');
    } else if (hexadecimal && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Tested before multiplying, so the value can neither pass the limit nor wrap. With limit 15,
    // "15" passes because 1 <= (15 - 5) / 10, while "16" fails because 1 > (15 - 6) / 10, which is
    // 0.
    if (value > (limit - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// An empty field or one that starts with another character reads as false, so a flag never makes
// the parse fail.
bool isSet(std::string_view field) {
  return !field.empty() && field.front() == '1';
}

// The limits match the types the parsed numbers are cast to, so those casts cannot lose bits.
constexpr std::uint64_t u32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t intMax = std::numeric_limits<int>::max();

}  // namespace

// An index up to 15 prints as one hexadecimal digit, which keeps the key at four characters; 16
// would print as "10" and make five.
FourCC FanDescriptor::key(int index, std::string_view suffix) {
  return FourCC(fmt::format("F{:X}{}", index, suffix));
}

std::string Discovery::cacheData() const {
  std::string text;
  text.reserve(64 + sensors.size() * 64 + fans.size() * 24);
  text += fmt::format("ostrel-discovery {} {} {} {} {}\n", version, keyCount, flag(fanForceKey),
                      flag(fanTestKey), flag(hid));
  text += "model " + oneLine(model) + "\n";
  for (const SensorDescriptor& sensor : sensors) {
    // Ten fields, matching the count fromCache cuts. Key and type are written in hexadecimal and
    // the other numbers in decimal, and the parser reads them back the same way.
    text +=
        fmt::format("s {:x} {:x} {} {} {} {} {} {} {}\n", sensor.info.key.rawValue, sensor.info.type.rawValue,
                    sensor.info.size, sensor.info.attributes, rawValue(sensor.quantity),
                    rawValue(sensor.group), flag(sensor.known), flag(sensor.essential), oneLine(sensor.name));
  }
  for (const FanDescriptor& fan : fans) {
    text += fmt::format("f {} {} {}\n", fan.index, flag(fan.hasModeKey), oneLine(fan.name));
  }
  return text;
}

std::optional<Discovery> Discovery::fromCache(std::string_view data) {
  Discovery discovery;
  // Replaces the default, formatVersion, so that the version compared at the end can come from a
  // header line alone.
  discovery.version = 0;
  discovery.sensors.reserve(256);
  bool header = false;
  std::vector<std::string_view> fields;
  fields.reserve(10);

  while (!data.empty()) {
    size_t end = data.find('\n');
    // Without a final line feed, end is npos: substr then takes the rest and the next line empties
    // data, so an unfinished last line is still parsed and the loop ends.
    std::string_view line = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    if (line.empty()) continue;

    switch (line.front()) {
      case 'o': {
        if (!cut(line, 6, fields)) return std::nullopt;
        auto version = number(fields[1], false, intMax);
        auto keyCount = number(fields[2], false, u32Max);
        if (!version || !keyCount) return std::nullopt;
        header = true;
        discovery.version = static_cast<int>(*version);
        discovery.keyCount = static_cast<std::uint32_t>(*keyCount);
        discovery.fanForceKey = isSet(fields[3]);
        discovery.fanTestKey = isSet(fields[4]);
        discovery.hid = isSet(fields[5]);
        break;
      }
      case 'm':
        // Six is the length of "model ". A line with nothing after it gives an empty model, which
        // is what cacheData writes when the model is unknown.
        discovery.model = line.size() > 6 ? Utf8::repaired(line.substr(6)) : std::string();
        break;
      case 's': {
        if (!cut(line, 10, fields)) return std::nullopt;
        auto key = number(fields[1], true, u32Max);
        auto type = number(fields[2], true, u32Max);
        auto size = number(fields[3], false, u32Max);
        auto attributes = number(fields[4], false, 255);
        auto kind = quantity(fields[5]);
        auto group = sensorGroup(fields[6]);
        // Checked together before the first dereference; reading an empty optional below would be
        // undefined.
        if (!key || !type || !size || !attributes || !kind || !group) return std::nullopt;
        SensorDescriptor sensor;
        sensor.info.key = FourCC(static_cast<std::uint32_t>(*key));
        sensor.info.type = FourCC(static_cast<std::uint32_t>(*type));
        sensor.info.size = static_cast<std::uint32_t>(*size);
        sensor.info.attributes = static_cast<std::uint8_t>(*attributes);
        sensor.quantity = *kind;
        sensor.group = *group;
        sensor.known = isSet(fields[7]);
        sensor.essential = isSet(fields[8]);
        sensor.name = Utf8::repaired(fields[9]);
        discovery.sensors.push_back(std::move(sensor));
        break;
      }
      case 'f': {
        if (!cut(line, 4, fields)) return std::nullopt;
        // A discovery keeps at most 16 fans; a larger index would name no fan key.
        auto index = number(fields[1], false, 15);
        if (!index) return std::nullopt;
        discovery.fans.push_back({static_cast<int>(*index), Utf8::repaired(fields[3]), isSet(fields[2])});
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (!header || discovery.version != formatVersion) return std::nullopt;
  return discovery;
}

}  // namespace ostrel

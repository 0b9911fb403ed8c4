#pragma once

#include "OstrelKit/Model/Quantity.h"
#include "OstrelKit/Model/SensorGroup.h"
#include "OstrelKit/SMC/SMCKeyInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// One usable sensor of the machine, as the discovery walk found it.
struct SensorDescriptor {
  SMCKeyInfo info;  // key, type, size and attributes exactly as the SMC reported them
  Quantity quantity = Quantity::temperature;
  std::string name;
  SensorGroup group = SensorGroup::other;  // power, voltage and current sensors are always other
  bool known = false;                      // the catalog names the key
  bool essential = false;                  // read in the essential sampling scope

  bool operator==(const SensorDescriptor&) const = default;
};

// One fan. Its SMC keys are "F", the index in upper-case hexadecimal and a two-letter suffix:
// fan 10's actual speed is "FAAc".
struct FanDescriptor {
  int index = 0;
  std::string name;
  bool hasModeKey = false;

  // "F" + hexadecimal index + suffix, e.g. key(10, "Md") is "FAMd".
  static FourCC key(int index, std::string_view suffix);
  FourCC actualKey() const { return key(index, "Ac"); }
  FourCC minKey() const { return key(index, "Mn"); }
  FourCC maxKey() const { return key(index, "Mx"); }
  FourCC targetKey() const { return key(index, "Tg"); }
  FourCC modeKey() const { return key(index, "Md"); }

  bool operator==(const FanDescriptor&) const = default;
};

// What one machine has: its usable sensors in key-index order, its fans (at most 16), the
// fan-control keys, and whether HID thermal sensors answer.
struct Discovery {
  // The format version: of every discovery made, of the cache file's header and of its name.
  static constexpr int formatVersion = 2;

  int version = formatVersion;
  std::string model;
  std::uint32_t keyCount = 0;
  std::vector<SensorDescriptor> sensors;
  std::vector<FanDescriptor> fans;
  bool fanForceKey = false;  // "FS! " exists (Intel force bits)
  bool fanTestKey = false;   // "Ftst" exists (Apple silicon unlock)
  bool hid = false;

  // The cache file's text:
  //
  //   ostrel-discovery 2 1322 0 1 1
  //   model Mac14,6
  //   s 54433050 73703738 2 0 temperature CPU 1 1 CPU Proximity
  //   f 0 1 Left Fan
  //
  // A line feed inside a name or the model would end its line early; it is written as a space.
  std::string cacheData() const;

  // Reads the cache text back; absent when anything in it is malformed: an unknown line tag, a
  // missing field, a number with anything but digits (and a-f in the two hexadecimal fields) or
  // out of range, an unknown quantity or group, a fan index above 15, no header, or a version
  // other than 2. Later header and model lines override earlier ones.
  static std::optional<Discovery> fromCache(std::string_view data);

  bool operator==(const Discovery&) const = default;
};

}  // namespace ostrel

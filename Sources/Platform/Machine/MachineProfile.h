#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel {

// A simulated machine, as a profile file describes it (Sources/Platform/Profiles/*.json):
//
//   {"name": "apple-silicon", "model": "Mac14,6", "fanTest": true, "forceBits": false,
//    "fanType": "flt ", "modeKeys": true, "fans": [{"name": "Left Fan", "min": 1200, "max": 5779}],
//    "sensorType": "flt ", "sensors": [{"key": "Tp01", "idle": 44, "load": 96, "cooling": 16}],
//    "keys": [{"key": "RPlt", "type": "ch8*", "size": 8, "text": "j314s"}],
//    "hid": [{"product": "PMU tdie1", "idle": 42, "load": 93}], "battery": {...}}
//
// A sensor's value moves from `idle` towards `load` with the host's CPU load, is pulled down by
// `cooling` degrees when the fans run at full speed, and follows with a time constant of `lag`
// seconds.
struct MachineProfile {
  struct Dynamics {
    double idle = 0;
    double load = 0;
    double cooling = 0;
    double lag = 0;
  };
  struct Sensor {
    std::string key;
    std::string type;  // four characters
    Dynamics dynamics;
  };
  struct Fan {
    std::string name;  // empty: no identification key
    double min = 0;
    double max = 0;
  };
  // A key with a fixed value: a number encoded for its type, a text, or raw hexadecimal bytes.
  struct Key {
    std::string key;
    std::string type;
    std::uint32_t size = 0;
    std::optional<double> value;
    std::optional<std::string> text;
    std::vector<std::uint8_t> bytes;
    std::size_t textOffset = 0;
  };
  struct HIDService {
    nlohmann::json product;  // text, number or null (absent)
    Dynamics dynamics;
  };

  std::string name;
  std::string model;
  bool fanTest = false;    // has "Ftst"; fan mode keys refuse manual until it is 1
  bool forceBits = false;  // has "FS! "
  bool modeKeys = false;   // fans have "Md" keys
  std::string fanType = "flt ";
  double autoStart = 55;  // °C where automatic control starts raising the fans
  double autoFull = 95;   // °C where it reaches their maximum
  double fanRate = 1200;  // rpm per second a fan speeds up or slows down
  std::vector<Fan> fans;
  std::vector<Sensor> sensors;
  std::vector<Key> keys;
  std::vector<HIDService> hid;
  std::optional<nlohmann::json> battery;  // the battery service's registry properties

  // Throws std::runtime_error naming the problem when the text is no valid profile.
  static MachineProfile parse(const nlohmann::json& json);
  static MachineProfile load(const std::filesystem::path& file);

  // The profile file for a name ("apple-silicon", "intel", "fanless") or a path to a .json file.
  // Names are looked up in the "Profiles" folder next to the program, then in the source tree's.
  static std::filesystem::path locate(const std::string& nameOrPath);
  // Whether `locate` takes the text as a path rather than a name.
  static bool isPath(const std::string& nameOrPath);
  // The names `locate` finds, in the same folders, sorted and each once.
  static std::vector<std::string> names();
};

}  // namespace ostrel

/*
 * Reads the JSON description of a simulated machine into a MachineProfile and finds such
 * descriptions on disk. A bare name goes through locate to become a path, load reads and decodes
 * that file, and parse checks the fields and fills in defaults. What these checks reject ends in
 * fail, so callers get a std::runtime_error with a common prefix. names lists what locate can find
 * by name, from the same folders.
 */
#include "Platform/Machine/MachineProfile.h"
#include "Platform/Text/JsonText.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <set>

namespace ostrel {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("machine profile: " + what);
}

// The length is counted in bytes, so shorter codes must be padded with spaces, as in "flt ". A
// missing field or one that is not a string throws a JSON exception, which parse turns into a
// profile error.
std::string fourCharacters(const nlohmann::json& json, const char* field) {
  auto text = json.at(field).get<std::string>();
  if (text.size() != 4) fail(std::string(field) + " \"" + text + "\" is not four characters");
  return text;
}

MachineProfile::Dynamics dynamics(const nlohmann::json& json) {
  MachineProfile::Dynamics result;
  // Only idle is required. Load falls back to idle, so the CPU load then adds nothing, and cooling
  // and lag fall back to 0.
  result.idle = json.at("idle").get<double>();
  result.load = json.value("load", result.idle);
  result.cooling = json.value("cooling", 0.0);
  result.lag = json.value("lag", 0.0);
  return result;
}

// Spaces may stand between pairs but not inside one: "01 ff0A" gives the three bytes 1, 255 and
// 10, while "01 f" fails on its lone last digit.
std::vector<std::uint8_t> hexBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) fail("odd hexadecimal bytes \"" + text + "\"");
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

std::filesystem::path programFolder() {
  std::array<char, 4096> buffer{};
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // failure gives an empty path, which profileFolders leaves out.
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

// Where profiles are looked up by name: the "Profiles" folder next to the program, then the source
// tree's.
std::vector<std::filesystem::path> profileFolders() {
  std::vector<std::filesystem::path> folders;
  // The order matters: locate takes the first match, so a profile beside the program hides one of
  // the same name in the source tree.
  if (auto folder = programFolder(); !folder.empty()) folders.push_back(folder / "Profiles");
  folders.emplace_back(OSTREL_PROFILE_DIR);
  return folders;
}

}  // namespace

MachineProfile MachineProfile::parse(const nlohmann::json& json) {
  try {
    MachineProfile profile;
    profile.name = json.at("name").get<std::string>();
    profile.model = json.at("model").get<std::string>();
    profile.fanTest = json.value("fanTest", false);
    profile.forceBits = json.value("forceBits", false);
    profile.modeKeys = json.value("modeKeys", false);
    profile.fanType = json.contains("fanType") ? fourCharacters(json, "fanType") : "flt ";
    // The fallback is the value the fresh profile already holds, which keeps the defaults in the
    // type's own declaration.
    profile.autoStart = json.value("autoStart", profile.autoStart);
    profile.autoFull = json.value("autoFull", profile.autoFull);
    profile.fanRate = json.value("fanRate", profile.fanRate);
    // Equal limits are refused too, since automatic fan control divides by the distance between
    // them.
    if (!(profile.autoFull > profile.autoStart)) fail("autoFull must be above autoStart");
    if (!(profile.fanRate > 0)) fail("fanRate must be positive");

    for (const auto& fan : json.value("fans", nlohmann::json::array())) {
      Fan entry{fan.value("name", std::string()), fan.at("min").get<double>(), fan.at("max").get<double>()};
      if (!(entry.min >= 0 && entry.max > entry.min)) fail("fan limits must satisfy 0 <= min < max");
      profile.fans.push_back(entry);
    }
    if (profile.fans.size() > 16) fail("at most 16 fans");

    // Applies to each sensor that names no type of its own.
    std::string sensorType = json.contains("sensorType") ? fourCharacters(json, "sensorType") : "flt ";
    for (const auto& sensor : json.value("sensors", nlohmann::json::array())) {
      profile.sensors.push_back({fourCharacters(sensor, "key"),
                                 sensor.contains("type") ? fourCharacters(sensor, "type") : sensorType,
                                 dynamics(sensor)});
    }
    for (const auto& key : json.value("keys", nlohmann::json::array())) {
      Key entry;
      entry.key = fourCharacters(key, "key");
      entry.type = fourCharacters(key, "type");
      if (key.contains("value")) entry.value = key.at("value").get<double>();
      if (key.contains("text")) entry.text = key.at("text").get<std::string>();
      if (key.contains("bytes")) entry.bytes = hexBytes(key.at("bytes").get<std::string>());
      entry.textOffset = key.value("textOffset", std::size_t{0});
      // The natural size is the number of bytes given, or with text the end of that text:
      // textOffset 2 and "ABC" make 5. Text takes precedence when both are present. A key with
      // only a number has a natural size of 0, so it must state its size or the check below
      // rejects it.
      std::size_t natural = entry.bytes.size();
      if (entry.text) natural = entry.textOffset + entry.text->size();
      entry.size = key.value("size", static_cast<std::uint32_t>(natural));
      if (entry.size == 0 || entry.size > 32) fail("key " + entry.key + " needs a size from 1 to 32");
      profile.keys.push_back(std::move(entry));
    }
    for (const auto& service : json.value("hid", nlohmann::json::array())) {
      profile.hid.push_back({service.value("product", nlohmann::json()), dynamics(service)});
    }
    if (json.contains("battery")) {
      if (!json.at("battery").is_object()) fail("battery must be a dictionary");
      profile.battery = json.at("battery");
    }
    return profile;
  } catch (const nlohmann::json::exception& error) {
    // Gives missing fields and wrong types the same exception type as the checks above. Errors
    // thrown by fail inside the try are not JSON exceptions, so they pass this handler unchanged.
    fail(error.what());
  }
}

MachineProfile MachineProfile::load(const std::filesystem::path& file) {
  std::ifstream stream(file);
  if (!stream) fail("cannot read " + file.string());
  nlohmann::json json = JsonText::parse(stream);
  // A syntax error shows up as a discarded value, which has to be caught here, before parse looks
  // for fields in it.
  if (json.is_discarded()) fail(file.string() + " is not JSON");
  return parse(json);
}

bool MachineProfile::isPath(const std::string& nameOrPath) {
  return nameOrPath.find('/') != std::string::npos || nameOrPath.ends_with(".json");
}

std::filesystem::path MachineProfile::locate(const std::string& nameOrPath) {
  // A path is returned without looking at the disk, so a missing file is reported by load and not
  // here. "desk" is searched for as a name, while "desk.json" and "./desk" count as paths.
  if (isPath(nameOrPath)) return nameOrPath;
  for (const auto& folder : profileFolders()) {
    std::filesystem::path candidate = folder / (nameOrPath + ".json");
    std::error_code error;
    // With the error code a folder that does not exist counts as no match, and the search goes on
    // to the next one.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  fail("no profile named \"" + nameOrPath + "\"");
}

std::vector<std::string> MachineProfile::names() {
  // The set sorts the names and merges a profile present in both folders into one entry.
  std::set<std::string> found;
  for (const auto& folder : profileFolders()) {
    std::error_code error;
    // A folder that cannot be opened sets the error and is skipped. An error while moving on ends
    // only this folder's listing, and names found so far stay.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::filesystem::path& path = entry->path();
      std::error_code kind;
      // The separate error code keeps one unreadable entry from ending the loop, which watches
      // `error`. The stem drops the ".json" that locate adds back.
      if (path.extension() == ".json" && entry->is_regular_file(kind)) found.insert(path.stem().string());
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace ostrel

// The application's preferences file (XML or binary property list) as the app reads it at start,
// then written back with a change, which carries values of kinds the store does not read.

#include "FuzzInput.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemPaths.h"

#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  static const SystemPaths::Scope scope({.home = fuzz::scratch().path()});
  static const auto file = fuzz::scratch().path() / ".config/ostrel/dev.ostrel.fuzz.plist";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  UserDefaults defaults("dev.ostrel.fuzz");
  for (const char* key : {"language", "samplingInterval", "useFahrenheit", ""}) {
    defaults.boolean(key);
    defaults.number(key);
    defaults.string(key);
  }
  try {
    defaults.set("samplingInterval", 2.0);
  } catch (const std::runtime_error&) {
  }
  UserDefaults again("dev.ostrel.fuzz");
  again.number("samplingInterval");
  return 0;
}

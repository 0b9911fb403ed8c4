// Prints the machine's temperatures, fans, power and battery every two seconds, read through the
// library from the (simulated) SMC, its HID thermal sensors and the battery registry.
//
//   ostrel-sensors           live, until Ctrl-C
//   ostrel-sensors --once    one reading, then exit

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CSMC/smc.h"
#include "CSMC/smc_hid.h"
#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/SMC/SMC.h"
#include "OstrelKit/Sensors/Battery.h"
#include "OstrelKit/Sensors/Catalog.h"
#include "Platform/Machine/SimulatedMachine.h"
#include "Platform/Sysctl.h"

using namespace ostrel;

namespace {

// Works by exclusion: integer, flag and hex types are dropped, and any other type, even an
// unfamiliar one, passes. What passes still has to survive readDouble and the plausibility check
// in sample.
bool numberType(FourCC type) {
  std::string text = type.description();
  return !(text.starts_with("ui") || text.starts_with("si") || text == "flag" || text == "hex_");
}

// The index is one uppercase hex digit, which keeps the key at four characters with a two-letter
// suffix: index 10 with "Ac" gives "FAAc". An index above 15 would make the key too long, so
// sample stops at 16 fans.
std::string fanKey(int index, const char* suffix) {
  return fmt::format("F{:X}{}", index, suffix);
}

// Turns an SMCError into an empty result, so an optional key can be missing without ending the
// whole reading. Other exceptions still pass through.
std::optional<double> tryRead(const SMC& smc, FourCC key) {
  try {
    return smc.readDouble(key);
  } catch (const SMCError&) {
    return std::nullopt;
  }
}

// Takes the text after the first four bytes of the ID value, up to the first NUL or the end. A
// short, empty or unreadable value falls through to a made-up name: "Fan" for a lone fan,
// otherwise numbered from one, so index 0 of 2 is "Fan 1".
std::string fanName(const SMC& smc, int index, int count) {
  try {
    SMCValue id = smc.read(fanKey(index, "ID"));
    if (id.bytes.size() > 4) {
      std::string name(id.bytes.begin() + 4, id.bytes.end());
      name = name.substr(0, name.find('\0'));
      if (!name.empty()) return name;
    }
  } catch (const SMCError&) {
  }
  return count == 1 ? "Fan" : fmt::format("Fan {}", index + 1);
}

// Builds one snapshot from the SMC keys, then the HID sensors, then the fans and the battery. The
// key list comes from the caller and is not refreshed here; HID temperatures are appended after
// the SMC ones.
Snapshot sample(const SMC& smc, const std::vector<FourCC>& keys, smc_hid_handle* hid) {
  Snapshot snapshot;
  for (FourCC key : keys) {
    std::string text = key.description();
    auto quantity = Catalog::quantity(text);
    if (!quantity) continue;
    try {
      // The type lookup sits inside the try as well, because it can throw just as the read can.
      if (!numberType(smc.info(key).type)) continue;
      double value = smc.readDouble(key);
      if (!Catalog::plausible(value, *quantity)) continue;
      auto name = Catalog::name(text, *quantity);
      SensorGroup group =
          *quantity == Quantity::temperature ? Catalog::temperature(text).entry.group : SensorGroup::other;
      Reading reading{text, name.name, group, value, name.known};
      switch (*quantity) {
        case Quantity::temperature:
          snapshot.temperatures.push_back(reading);
          break;
        case Quantity::power:
          snapshot.power.push_back(reading);
          break;
        case Quantity::voltage:
          snapshot.voltages.push_back(reading);
          break;
        case Quantity::current:
          snapshot.currents.push_back(reading);
          break;
      }
    } catch (const SMCError&) {
      // A key that cannot be read is simply not shown.
    }
  }

  // The buffer is sized from the count first, and its size is passed on as the limit of the read.
  // The loop below trusts only the number returned, so zero or less adds nothing.
  std::vector<smc_hid_reading> buffer(static_cast<std::size_t>(smc_hid_count(hid)));
  int read = smc_hid_read(hid, buffer.data(), static_cast<int>(buffer.size()));
  std::map<std::string, int> seen;
  for (int i = 0; i < read; ++i) {
    // The length is bounded at 64 because a name that fills its field may have no terminator.
    std::string base(buffer[static_cast<std::size_t>(i)].name,
                     strnlen(buffer[static_cast<std::size_t>(i)].name, 64));
    // Sensors may share a name, so repeats are numbered: a second "X" is shown as "X 2" with the
    // key "hid:X 2". The group is still looked up from the unnumbered name.
    int k = ++seen[base];
    std::string shown = k == 1 ? base : fmt::format("{} {}", base, k);
    snapshot.temperatures.push_back(
        {"hid:" + shown, shown, Catalog::hidGroup(base), buffer[static_cast<std::size_t>(i)].celsius, true});
  }

  double count = tryRead(smc, "FNum").value_or(0);
  // A missing, non-finite or non-positive count means no fans. The cap is applied before the cast,
  // so a huge value cannot overflow the int.
  int fans = std::isfinite(count) && count > 0 ? static_cast<int>(std::min(count, 16.0)) : 0;
  for (int i = 0; i < fans; ++i) {
    auto rpm = tryRead(smc, fanKey(i, "Ac"));
    // A fan without a readable speed is left out, but the others keep their own index.
    if (!rpm) continue;
    bool manual = tryRead(smc, fanKey(i, "Md")) == 1.0;
    // Bit i of the mask marks fan i as manual: a mask of 2 sets fan 1 and not fan 0. Either source
    // is enough. The range check also rejects NaN and keeps the cast valid.
    if (auto mask = tryRead(smc, "FS! "); mask && *mask >= 0 && *mask < 65536) {
      manual = manual || ((static_cast<int>(*mask) >> i) & 1) != 0;
    }
    // Unreadable limits become 0, while an unreadable target stays empty.
    snapshot.fans.push_back(
        {i, fanName(smc, i, fans), std::max(*rpm, 0.0), tryRead(smc, fanKey(i, "Mn")).value_or(0),
         tryRead(smc, fanKey(i, "Mx")).value_or(0), tryRead(smc, fanKey(i, "Tg")), manual});
  }
  snapshot.battery = Battery::read();
  snapshot.timestamp = std::chrono::system_clock::now();
  return snapshot;
}

std::string degrees(std::optional<double> value) {
  return value ? fmt::format("{:.1f} °C", *value) : "—";
}

void print(const Snapshot& snapshot) {
  std::time_t now = std::chrono::system_clock::to_time_t(snapshot.timestamp);
  char clock[16];
  std::strftime(clock, sizeof(clock), "%H:%M:%S", std::localtime(&now));
  fmt::print("\n{}  CPU {}  GPU {}  hottest {}", clock, degrees(snapshot.cpu()), degrees(snapshot.gpu()),
             degrees(snapshot.hottest()));
  if (auto power = snapshot.systemPower()) fmt::print("  system {:.1f} W", *power);
  fmt::print("\n");

  for (SensorGroup group : allSensorGroups) {
    bool header = false;
    for (const Reading& reading : snapshot.temperatures) {
      if (reading.group != group) continue;
      // The heading waits for the group's first reading, so a group without readings prints
      // nothing.
      if (!header) fmt::print("  {}\n", rawValue(group));
      header = true;
      fmt::print("    {:<26} {:>6.1f} °C  {}\n", reading.name, reading.value,
                 reading.known ? "" : "(unknown)");
    }
  }
  // The tuples hold pointers, so the reading lists are not copied.
  for (const auto& [title, readings, unit] :
       {std::tuple{"Power", &snapshot.power, "W"}, std::tuple{"Voltage", &snapshot.voltages, "V"},
        std::tuple{"Current", &snapshot.currents, "A"}}) {
    if (readings->empty()) continue;
    fmt::print("  {}\n", title);
    for (const Reading& reading : *readings)
      fmt::print("    {:<26} {:>7.2f} {}\n", reading.name, reading.value, unit);
  }
  if (snapshot.fans.empty()) fmt::print("  Fans: none\n");
  for (const FanReading& fan : snapshot.fans) {
    fmt::print("  Fan {:<10} {:>5.0f} rpm  ({:.0f}–{:.0f}, {:.0f}% load, {})\n", fan.name, fan.rpm, fan.min,
               fan.max, fan.load() * 100,
               fan.manual ? fmt::format("manual, target {:.0f}", fan.target.value_or(0)) : "auto");
  }
  if (const auto& battery = snapshot.battery) {
    // Each figure that is absent prints as an empty string. Health is a fraction, so 0.93 shows as
    // 93%. Charging is tested before external power, so "on power" means plugged in but not
    // charging.
    fmt::print("  Battery {}{}{}{}{}  {}\n",
               battery->percent ? fmt::format(" {:.0f}%", *battery->percent) : "",
               battery->temperature ? fmt::format("  {:.1f} °C", *battery->temperature) : "",
               battery->power() ? fmt::format("  {:.1f} W", *battery->power()) : "",
               battery->health ? fmt::format("  health {:.0f}%", *battery->health * 100) : "",
               battery->cycleCount ? fmt::format("  {} cycles", *battery->cycleCount) : "",
               battery->charging        ? "charging"
               : battery->externalPower ? "on power"
                                        : "discharging");
  } else {
    fmt::print("  Battery: none\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--once") {
      once = true;
    } else {
      fmt::print(stderr, "usage: ostrel-sensors [--once]\n");
      // Asking for help is a success; any other unknown argument exits with 2, apart from the 1
      // used for SMC errors.
      return argument == "--help" || argument == "-h" ? 0 : 2;
    }
  }

  SimulatedMachine::Settings settings = SimulatedMachine::settings();
  try {
    SMC smc;
    // Listed once and reused for every tick, so a key that appears later is not picked up.
    std::vector<FourCC> keys = smc.allKeys();
    fmt::print(
        "Simulated SMC: {}{}\nProfile {}, model {}, {} keys (choose with OSTREL_SMC_PROFILE, "
        "OSTREL_SMC_DEVICE)\n",
        settings.device.string(),
        settings.fallback ? " (the system folder is not writable: per-user device)" : "", settings.profile,
        sysctlString("hw.model").value_or("?"), keys.size());
    smc_hid_handle* hid = smc_hid_open();
    while (true) {
      print(sample(smc, keys, hid));
      if (once) break;
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    // Reached only with --once; the live loop has no other break.
    smc_hid_close(hid);
  } catch (const SMCError& error) {
    std::string detail = SimulatedMachine::lastError();
    fmt::print(stderr, "ostrel-sensors: {}{}{}\n", error.what(), detail.empty() ? "" : ": ", detail);
    return 1;
  }
  return 0;
}

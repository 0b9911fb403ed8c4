/*
 * Runs the whole sampling path on a simulated machine: discovery walks the SMC's keys for sensors
 * and fans, the cache keeps the result as text under the home folder, and sample() turns it into
 * snapshots filtered by scope, parts and groups. The fixture installs fake SMC, HID and battery
 * drivers and redirects the system paths before a sampler is made, because discovery runs in the
 * constructor. Tests then change keys in the fake or move the fixture's clock between samples. A
 * test that adds keys for discovery to find must also renew the key count.
 */
#include "OstrelKit/Sensors/Sampler.h"

#include "Platform/Battery/BatteryRegistry.h"
#include "Platform/HID/HIDEventSystem.h"
#include "Platform/SystemPaths.h"
#include "Support/FakeSMCDriver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <limits>
#include <stop_token>

namespace ostrel {
namespace {

using testing::code;
using testing::FakeSMCDriver;
using namespace std::chrono_literals;

// Copies the float as it lies in memory. On a little-endian host that puts the low byte first,
// which is the order the flt type uses.
std::vector<std::uint8_t> fltBytes(float value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// A signed number with 8 fraction bits, high byte first: 55 * 256 is 14080, or 0x3700, giving 37
// 00. The value has to lie from -128 up to but not including 128 to fit the 16 bits.
std::vector<std::uint8_t> sp78(double value) {
  auto raw = static_cast<std::int16_t>(value * 256);
  return {static_cast<std::uint8_t>(static_cast<std::uint16_t>(raw) >> 8),
          static_cast<std::uint8_t>(raw & 0xFF)};
}

// The name starts at byte 4 and is cut to the 12 bytes left. Shorter names are followed by zeros,
// so the reader has to find both ends of the text.
std::vector<std::uint8_t> fanID(std::string_view name) {
  std::vector<std::uint8_t> bytes(16, 0);
  std::memcpy(bytes.data() + 4, name.data(), std::min<size_t>(name.size(), 12));
  return bytes;
}

// A service number is a position in `services`, so the order of the list is the order in which the
// sampler meets the sensors and numbers repeated names.
class FakeHID : public HIDEventSystem {
 public:
  std::vector<std::pair<std::string, double>> services;
  int serviceCount() override { return static_cast<int>(services.size()); }
  Property product(int service) override { return services[static_cast<size_t>(service)].first; }
  std::optional<double> temperature(int service) override {
    return services[static_cast<size_t>(service)].second;
  }
};

// Starts out empty, which is a battery with nothing to report, until the fixture sets a value.
class FakeBattery : public BatteryRegistry {
 public:
  std::optional<nlohmann::json> value;
  std::optional<nlohmann::json> properties() override { return value; }
};

// A small machine on the fake SMC: a few sensors of every kind, two fans, HID sensors and a
// battery; home and root in a temporary folder so the discovery cache lands there.
class SamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder. An
    // earlier run may have had the same id, so leftovers are removed first.
    tmp_ = std::filesystem::temp_directory_path() / ("ostrel-sampler-" + std::to_string(::getpid()));
    std::filesystem::remove_all(tmp_);
    std::filesystem::create_directories(tmp_ / "home");
    // Has to happen before any sampler is made: the cache path is derived from this home, and
    // without the scope a test would touch the user's own cache.
    scope_.emplace(SystemPaths::Scope::Roots{.root = tmp_, .home = tmp_ / "home"});

    auto& smc = *driver;
    // The zero count is a placeholder. The key has to be in the map before setKeyCount() counts,
    // since it is one of the keys counted.
    smc.add(code("#KEY"), code("ui32"), {0, 0, 0, 0});
    smc.add(code("TC0P"), code("sp78"), sp78(55));       // CPU, essential
    smc.add(code("TC0D"), code("ui16"), {0, 60});        // an integer type: never a sensor
    smc.add(code("TG0D"), code("flt "), fltBytes(62));   // GPU, essential
    smc.add(code("TG0P"), code("flt "), fltBytes(140));  // implausible at discovery
    smc.add(code("TA1P"), code("flt "), fltBytes(30));   // ambient, known, not essential
    smc.add(code("Ts1P"), code("flt "), fltBytes(35));   // ambient, known, not essential: promoted
    smc.add(code("TB0T"), code("flt "), fltBytes(31));   // battery, essential
    smc.add(code("Tx9Z"), code("flt "), fltBytes(40));   // unknown temperature
    smc.add(code("PSTR"), code("flt "), fltBytes(18.5));
    smc.add(code("PCPC"), code("flt "), fltBytes(4));
    smc.add(code("VD0R"), code("flt "), fltBytes(12.1));
    smc.add(code("IC0R"), code("flt "), fltBytes(1.5));
    smc.add(code("FNum"), code("ui8 "), {2});
    smc.add(code("F0ID"), code("{fds"), fanID("  Left\tFan "));
    smc.add(code("F0Ac"), code("flt "), fltBytes(2400));
    smc.add(code("F0Mn"), code("flt "), fltBytes(1200));
    smc.add(code("F0Mx"), code("flt "), fltBytes(5800));
    smc.add(code("F0Md"), code("ui8 "), {1});
    smc.add(code("F0Tg"), code("flt "), fltBytes(3000));
    // Fan 1 has neither a name key nor a mode key, which makes it the test for fallback names and
    // for force bits.
    smc.add(code("F1Ac"), code("flt "), fltBytes(-3));
    smc.add(code("F1Mn"), code("flt "), fltBytes(1000));
    smc.add(code("F1Mx"), code("flt "), fltBytes(5000));
    smc.add(code("F1Tg"), code("flt "), fltBytes(2000));
    smc.add(code("Ftst"), code("ui8 "), {0});
    setKeyCount();

    // Three services share one name, so their readings need a suffix to be told apart.
    hid->services = {{"PMU tdie1", 48}, {"PMU tdie1", 49}, {"NAND CH0 temp", 38}, {"PMU tdie1", 50}};
    battery->value = nlohmann::json{{"CurrentCapacity", 50}, {"MaxCapacity", 100}};
  }
  void TearDown() override {
    scope_.reset();
    std::filesystem::remove_all(tmp_);
  }

  // Call this after adding keys and before making a sampler, or the walk ends short of the last
  // keys. The count is stored high byte first: 300 keys would give 00 00 01 2C.
  void setKeyCount() {
    auto count = static_cast<std::uint32_t>(driver->keys.size());
    driver->keys[code("#KEY")].bytes = {
        static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
        static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
  }

  // The fakes are not passed in; the sampler finds them through the installed overrides. The clock
  // reads `now` at each call, so moving `now` moves the sampler's time. The lambda holds `this`,
  // so the sampler must not outlive the fixture.
  std::unique_ptr<Sampler> sampler(SamplerScope scope = SamplerScope::all, bool useCache = false) {
    return std::make_unique<Sampler>(nullptr, scope, useCache, [this] { return now; });
  }

  static std::vector<std::string> keys(const std::vector<Reading>& readings) {
    std::vector<std::string> result;
    for (const Reading& reading : readings) result.push_back(reading.key);
    return result;
  }

  // Each fake is declared before the override that takes it, as members are initialised in this
  // order. All three overrides are active by the time SetUp runs.
  std::shared_ptr<FakeSMCDriver> driver = std::make_shared<FakeSMCDriver>();
  DriverOverride<SMCDriver> installedSMC{driver};
  std::shared_ptr<FakeHID> hid = std::make_shared<FakeHID>();
  DriverOverride<HIDEventSystem> installedHID{hid};
  std::shared_ptr<FakeBattery> battery = std::make_shared<FakeBattery>();
  DriverOverride<BatteryRegistry> installedBattery{battery};
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1000h);
  std::filesystem::path tmp_;
  // Optional because its folder is known only in SetUp, and so that TearDown can end the
  // redirection before it deletes that folder.
  std::optional<SystemPaths::Scope> scope_;
};

using Keys = std::vector<std::string>;

TEST_F(SamplerTest, DiscoveryKeepsNumberSensorsNamesFansAndPromotesOnePerGroup) {
  SMC smc;
  Discovery discovery = Sampler::discover(smc, "Mac14,6");
  Keys found;
  for (const SensorDescriptor& sensor : discovery.sensors) found.push_back(sensor.info.key.description());
  // The fake lists keys in code order.
  EXPECT_EQ(found, (Keys{"IC0R", "PCPC", "PSTR", "TA1P", "TB0T", "TC0P", "TG0D", "Ts1P", "Tx9Z", "VD0R"}));

  auto sensor = [&](std::string_view key) {
    for (const SensorDescriptor& s : discovery.sensors) {
      if (s.info.key == FourCC(key)) return s;
    }
    return SensorDescriptor{};
  };
  EXPECT_EQ(sensor("TC0P").info, (SMCKeyInfo{"TC0P", "sp78", 2, 0}));
  EXPECT_TRUE(sensor("TC0P").essential);
  // TA1P at 30 and Ts1P at 35 are both named ambient sensors that the catalog does not mark as
  // essential. Promoting the hotter one gives the group a reading in the essential scope.
  EXPECT_FALSE(sensor("TA1P").essential);
  EXPECT_TRUE(sensor("Ts1P").essential) << "the hotter named ambient sensor is promoted";
  EXPECT_FALSE(sensor("Tx9Z").known);
  EXPECT_FALSE(sensor("Tx9Z").essential) << "an unknown sensor is never promoted";
  EXPECT_EQ(sensor("PSTR").group, SensorGroup::other);
  EXPECT_EQ(sensor("PSTR").name, "System Total");
  EXPECT_EQ(sensor("VD0R").quantity, Quantity::voltage);

  // Fan 0's name lost the blanks around it but kept the tab inside. Fan 1 has no name key, so it
  // is named by its number counted from one.
  EXPECT_EQ(discovery.fans, (std::vector<FanDescriptor>{{0, "Left\tFan", true}, {1, "Fan 2", false}}));
  EXPECT_TRUE(discovery.fanTestKey);
  EXPECT_FALSE(discovery.fanForceKey);
  EXPECT_TRUE(discovery.hid);
  EXPECT_EQ(discovery.model, "Mac14,6");
  EXPECT_EQ(discovery.version, 2);
}

TEST_F(SamplerTest, EqualReadingsPromoteTheFirstSensor) {
  // Now equal to TA1P. On a tie the sensor met first stays, and keys come in code order: 'A' is
  // 0x41 and 's' is 0x73, so TA1P precedes Ts1P.
  driver->add(code("Ts1P"), code("flt "), fltBytes(30));
  SMC smc;
  Discovery discovery = Sampler::discover(smc, "m");
  for (const SensorDescriptor& sensor : discovery.sensors) {
    if (sensor.group == SensorGroup::ambient) {
      EXPECT_EQ(sensor.essential, sensor.info.key == FourCC("TA1P"));
    }
  }
}

TEST_F(SamplerTest, FanCountIsBoundedAndNamesFallBack) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> value;
    std::uint32_t type;
    size_t fans;
  };
  // The count may be of any number type and ends up between 0 and 16, the number of fans one
  // hexadecimal digit can tell apart. The bounds have to be applied before the conversion to an
  // integer, since converting NaN or 1e30 to an integer type is undefined in C++.
  const Row rows[] = {
      {"twenty", {20}, code("ui8 "), 16},
      {"one", {1}, code("ui8 "), 1},
      {"not a number", fltBytes(std::numeric_limits<float>::quiet_NaN()), code("flt "), 0},
      {"negative", fltBytes(-2), code("flt "), 0},
      {"huge", fltBytes(1e30f), code("flt "), 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    driver->add(code("FNum"), row.type, row.value);
    // Nothing is left of this name once the blanks are trimmed, so the fallback is used.
    driver->add(code("F0ID"), code("{fds"), fanID("  \t "));
    SMC smc;
    Discovery discovery = Sampler::discover(smc, "m");
    ASSERT_EQ(discovery.fans.size(), row.fans);
    // A single fan is just "Fan". With several, names count from 1 while indexes count from 0, so
    // the last of sixteen has index 15 and the digit F in its keys.
    if (row.fans == 1) {
      EXPECT_EQ(discovery.fans[0].name, "Fan");
    }
    if (row.fans == 16) {
      EXPECT_EQ(discovery.fans[0].name, "Fan 1");
      EXPECT_EQ(discovery.fans[15].index, 15);
      EXPECT_EQ(discovery.fans[15].actualKey(), FourCC("FFAc"));
    }
  }
  // The keys of both fans are still listed, but without a fan count they are not looked at.
  driver->keys.erase(code("FNum"));
  SMC smc;
  EXPECT_TRUE(Sampler::discover(smc, "m").fans.empty());
}

TEST_F(SamplerTest, KeyIndexGapsAreSkipped) {
  SMC smc;
  // Ask for more keys than the SMC lists: the missing indices fail and are passed over.
  Discovery discovery = Sampler::discover(smc, "m", static_cast<std::uint32_t>(driver->keys.size() + 50));
  // The 50 indexes past the end raise no error and add no sensor, so the ten of the ordinary walk
  // remain.
  EXPECT_EQ(discovery.sensors.size(), 10u);
}

// The fixture's SMC, whose owner asks the discovery to stop once the walk has passed `after`
// key indices.
class StoppingAfterKeys : public SMCDriver {
 public:
  // Taking the stop source by value is enough: copies share one stop state, so a request made here
  // reaches tokens taken from the test's own source.
  StoppingAfterKeys(std::shared_ptr<SMCDriver> machine, std::stop_source stopping, int after)
      : machine_(std::move(machine)), stopping_(std::move(stopping)), after_(after) {}
  int asked = 0;

  bool hasService() override { return true; }
  std::int32_t open(std::uint32_t& connection) override { return machine_->open(connection); }
  void close(std::uint32_t connection) override { machine_->close(connection); }
  std::int32_t callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                std::size_t inputSize, void* output, std::size_t& outputSize) override {
    // The block is a copy for looking at the command. The call goes on to the wrapped driver with
    // its original input.
    smc_param_block in{};
    std::memcpy(&in, input, sizeof in);
    // The && keeps other commands out of the count. The request is made before the call is
    // forwarded, so this key still gets its answer and the walk meets the stop at its next step.
    if (in.command == SMC_CMD_KEY_AT_INDEX && ++asked == after_) stopping_.request_stop();
    return machine_->callStructMethod(connection, selector, input, inputSize, output, outputSize);
  }

 private:
  std::shared_ptr<SMCDriver> machine_;
  std::stop_source stopping_;
  int after_;
};

// A key count of 2^32 - 1 would keep the walk going for hours over indices the SMC does not
// list. Its owner's stop ends it before the next key, and nothing is cached.
TEST_F(SamplerTest, AStoppedDiscoveryEndsBeforeTheNextKeyAndCachesNothing) {
  driver->keys[code("#KEY")].bytes = {0xFF, 0xFF, 0xFF, 0xFF};
  std::stop_source stopping;
  auto stopper = std::make_shared<StoppingAfterKeys>(driver, stopping, 5000);
  // Goes on top of the fixture's override, so the constructor below talks to the stopper, which
  // hands its calls on to the fake.
  DriverOverride<SMCDriver> installed(stopper);
  EXPECT_THROW(Sampler(nullptr, SamplerScope::all, true, {}, stopping.get_token()), Sampler::Stopped);
  // The key during which the stop was requested is the last one asked for, although the SMC lists
  // far fewer than 5000.
  EXPECT_EQ(stopper->asked, 5000);
  EXPECT_FALSE(std::filesystem::exists(Sampler::cachePath()));
}

TEST_F(SamplerTest, CacheIsWrittenReusedAndRebuilt) {
  std::filesystem::path path = Sampler::cachePath();
  EXPECT_EQ(path, tmp_ / "home/.cache/ostrel/discovery-v2.txt");
  { auto first = sampler(SamplerScope::all, true); }
  ASSERT_TRUE(std::filesystem::exists(path));
  // The reference for the rebuilds below, which must produce this text again byte for byte.
  std::string written = *Sampler::readFile(path);

  // The fake counts calls by command. Clearing the counts leaves just those of the next
  // constructor.
  driver->commands.clear();
  auto cached = sampler(SamplerScope::all, true);
  EXPECT_EQ(driver->commands[SMC_CMD_KEY_AT_INDEX], 0) << "a matching cache needs no walk";
  driver->commands.clear();
  // Fans and battery are left out because they read SMC keys of their own and would blur the count
  // of reads.
  cached->parts = SamplerParts{SamplerParts::temperatures, SamplerParts::power, SamplerParts::electrical};
  cached->sample();
  EXPECT_EQ(driver->commands[SMC_CMD_KEY_INFO], 0) << "sensor key info is seeded from the cache";
  // One read for each sensor: six temperatures, two of power, one voltage and one current. HID
  // readings do not go through the SMC.
  EXPECT_EQ(driver->commands[SMC_CMD_READ], 10);

  // Another key count, another model, or damage: walked again and written anew.
  struct Row {
    const char* name;
    std::string text;
  };
  std::string otherModel = written;
  // 7 is the length of "\nmodel ", so the position is the first character of the model, which may
  // be empty. The replacement runs from there to the end of the line.
  size_t model = otherModel.find("\nmodel ") + 7;
  otherModel.replace(model, otherModel.find('\n', model) - model, "Mac99,1");
  std::string otherCount = written;
  // The first " 2 " is the version in the header, and the two characters after it are the key
  // count. This relies on the fixture having a two-digit number of keys.
  otherCount.replace(otherCount.find(" 2 ") + 3, 2, "99");
  // The version row searches from position 17, just past "ostrel-discovery ", so it finds the
  // space behind the version and changes nothing else. The binary row gives its length because the
  // text would otherwise end at its first zero byte.
  const Row rows[] = {
      {"other key count", otherCount},
      {"other model", otherModel},
      {"other version", "ostrel-discovery 1" + written.substr(written.find(' ', 17))},
      {"damaged", written + "f 0\n"},
      {"upper-case key",
       "ostrel-discovery 2 26 0 1 1\nmodel \ns 5443305A 73703738 2 0 temperature CPU 1 1 X\n"},
      {"binary", std::string("\x7f"
                             "ELF\0\0",
                             6)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the sampler reads it.
    std::ofstream(path, std::ios::trunc) << row.text;
    driver->commands.clear();
    auto rebuilt = sampler(SamplerScope::all, true);
    EXPECT_GT(driver->commands[SMC_CMD_KEY_AT_INDEX], 0);
    EXPECT_EQ(*Sampler::readFile(path), written);
    EXPECT_EQ(rebuilt->discovery().sensors.size(), 10u);
  }

  Sampler::clearCache();
  EXPECT_FALSE(std::filesystem::exists(path));
  // A sampler told not to use the cache must not leave one behind either.
  auto uncached = sampler(SamplerScope::all, false);
  EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "discovery-v2.txt"));
}

TEST_F(SamplerTest, UnwritableCacheStillDiscovers) {
  std::filesystem::create_directories(tmp_ / "home/.cache");
  // With a file in its place the folder cannot be created, even by root, whom missing write
  // permission would not stop.
  std::ofstream(tmp_ / "home/.cache/ostrel") << "a file where the folder should be";
  auto s = sampler(SamplerScope::all, true);
  EXPECT_EQ(s->discovery().sensors.size(), 10u);
}

TEST_F(SamplerTest, ScopesPartsAndGroupsChooseTheReadings) {
  auto s = sampler(SamplerScope::all);
  Snapshot all = s->sample();
  // SMC readings come first, in key order, then HID ones in service order. The suffix is counted
  // for each name, so the NAND sensor in between does not disturb the numbering of the PMU ones.
  EXPECT_EQ(keys(all.temperatures), (Keys{"TA1P", "TB0T", "TC0P", "TG0D", "Ts1P", "Tx9Z", "hid:PMU tdie1",
                                          "hid:PMU tdie1 2", "hid:NAND CH0 temp", "hid:PMU tdie1 3"}));
  EXPECT_EQ(all.temperatures[7].name, "PMU tdie1 2");
  EXPECT_EQ(all.temperatures[7].group, SensorGroup::cpu);
  EXPECT_EQ(all.temperatures[8].group, SensorGroup::storage);
  EXPECT_EQ(keys(all.power), (Keys{"PCPC", "PSTR"}));
  EXPECT_EQ(keys(all.voltages), (Keys{"VD0R"}));
  EXPECT_EQ(keys(all.currents), (Keys{"IC0R"}));
  EXPECT_EQ(all.timestamp, now);
  ASSERT_TRUE(all.battery);
  EXPECT_EQ(all.battery->temperature, 31) << "taken from this snapshot's TB0T";

  // The scope is applied when sampling, so one sampler can change it between samples.
  s->scope = SamplerScope::known;
  EXPECT_EQ(keys(s->sample().temperatures).size(), 9u) << "Tx9Z is unknown";

  s->scope = SamplerScope::essential;
  Snapshot essential = s->sample();
  EXPECT_EQ(keys(essential.temperatures), (Keys{"TB0T", "TC0P", "TG0D", "Ts1P"}))
      << "no HID in the essential scope";
  EXPECT_EQ(keys(essential.power), (Keys{"PCPC", "PSTR"}));

  s->scope = SamplerScope::all;
  // An empty set is not the same as no set: it admits no SMC temperature at all, and the four left
  // are the HID services. The reset() further down is what takes the filter off.
  s->groups = std::set<SensorGroup>{};
  Snapshot none = s->sample();
  EXPECT_EQ(keys(none.temperatures).size(), 4u) << "an empty set admits HID readings only";
  EXPECT_EQ(keys(none.power).size(), 2u) << "groups never filter power";
  s->groups = std::set<SensorGroup>{SensorGroup::gpu};
  EXPECT_EQ(keys(s->sample().temperatures)[0], "TG0D");

  s->groups.reset();
  s->parts = SamplerParts{SamplerParts::fans, SamplerParts::battery};
  Snapshot fansOnly = s->sample();
  EXPECT_TRUE(fansOnly.temperatures.empty());
  EXPECT_TRUE(fansOnly.power.empty());
  EXPECT_EQ(fansOnly.fans.size(), 2u);
  ASSERT_TRUE(fansOnly.battery);
  EXPECT_EQ(fansOnly.battery->temperature, 31) << "read from the SMC when the snapshot has no TB0T";
  s->parts = SamplerParts::temperatures;
  Snapshot noFans = s->sample();
  EXPECT_TRUE(noFans.fans.empty());
  EXPECT_FALSE(noFans.battery);
}

TEST_F(SamplerTest, TemperaturesOutsideTheOpenRangeAreDropped) {
  auto s = sampler(SamplerScope::all);
  s->parts = SamplerParts::temperatures | SamplerParts::power;
  struct Row {
    float value;
    bool kept;
  };
  for (Row row : {Row{130.0f, false}, Row{1.0f, false}, Row{129.9f, true}, Row{1.5f, true},
                  Row{std::numeric_limits<float>::infinity(), false}}) {
    SCOPED_TRACE(row.value);
    // The sampler was made before this value, so the range is checked again at each sample and not
    // just at discovery. A dropped sensor is not forgotten: it returns as soon as its value is in
    // range, as the third row shows after two that failed.
    driver->add(code("TG0D"), code("flt "), fltBytes(row.value));
    Keys found = keys(s->sample().temperatures);
    EXPECT_EQ(std::find(found.begin(), found.end(), "TG0D") != found.end(), row.kept);
  }
  driver->add(code("PSTR"), code("flt "), fltBytes(-4));
  EXPECT_EQ(s->sample().power[1].value, -4) << "power is kept as read";
}

TEST_F(SamplerTest, FansCarryModesTargetsAndLimits) {
  auto s = sampler();
  std::vector<FanReading> fans = s->sample().fans;
  ASSERT_EQ(fans.size(), 2u);
  // Fan 0 is manual because its mode key is 1, so its target of 3000 is given. Fan 1 is not, so
  // its target is left out although its target key holds 2000.
  EXPECT_EQ(fans[0], (FanReading{0, "Left\tFan", 2400, 1200, 5800, 3000, true}));
  EXPECT_EQ(fans[1], (FanReading{1, "Fan 2", 0, 1000, 5000, std::nullopt, false}))
      << "a negative speed reads 0";

  // A fan whose speed cannot be read drops out of the snapshot, and the others keep their ids. An
  // id is therefore not a position in this list.
  driver->keys.erase(code("F0Ac"));
  fans = s->sample().fans;
  ASSERT_EQ(fans.size(), 1u);
  EXPECT_EQ(fans[0].id, 1);
}

TEST_F(SamplerTest, ForceBitsMarkFansManual) {
  // 2 is binary 10: bit 1 marks fan 1 and bit 0 is clear for fan 0. Fan 0's mode key is set to 0
  // below, so that it does not mark the fan as manual by itself.
  driver->add(code("FS! "), code("flt "), fltBytes(2));
  driver->add(code("F0Md"), code("ui8 "), {0});
  // The map has grown by one key. With the old count the walk would miss the last key in order.
  setKeyCount();
  auto s = sampler();
  EXPECT_TRUE(s->discovery().fanForceKey);
  std::vector<FanReading> fans = s->sample().fans;
  EXPECT_FALSE(fans[0].manual);
  EXPECT_TRUE(fans[1].manual);
  // The same key gave no target while fan 1 was automatic; being manual is what makes it count.
  EXPECT_EQ(fans[1].target, 2000);

  driver->add(code("FS! "), code("flt "), fltBytes(std::numeric_limits<float>::quiet_NaN()));
  fans = s->sample().fans;
  EXPECT_FALSE(fans[1].manual) << "a bitmask that is no number counts as none";
}

TEST_F(SamplerTest, FanLimitsFollowTheRefreshInterval) {
  auto s = sampler();
  s->fanLimitRefresh = 10;
  EXPECT_EQ(s->sample().fans[0].max, 5800);
  driver->add(code("F0Mx"), code("flt "), fltBytes(6000));
  now += 5s;
  EXPECT_EQ(s->sample().fans[0].max, 5800);
  // 5 and 6 seconds make 11 since the limits were read, which is more than the interval of 10.
  now += 6s;
  EXPECT_EQ(s->sample().fans[0].max, 6000);
  driver->add(code("F0Mx"), code("flt "), fltBytes(6200));
  // No time passes here, so the new 6200 can come only from the invalidation.
  s->invalidateFanLimits();
  EXPECT_EQ(s->sample().fans[0].max, 6200);
}

// A limit that cannot be read must not become 0: bounded by a maximum of 0 the policy engine
// would count every fixed speed as full cooling and aim every fan at its minimum.
TEST_F(SamplerTest, FailedLimitReadsKeepTheLastGoodValueAndRetry) {
  auto s = sampler();
  s->fanLimitRefresh = 10;
  // This sample reads the 5800 that the failed read below falls back on.
  s->sample();
  auto stored = driver->keys[code("F0Mx")];
  driver->keys.erase(code("F0Mx"));
  // The limits have to be due, or the erased key would not be asked for and the 5800 would prove
  // nothing about failed reads.
  now += 11s;
  EXPECT_EQ(s->sample().fans[0].max, 5800);
  driver->keys[code("F0Mx")] = stored;
  driver->keys[code("F0Mx")].bytes = fltBytes(6100);
  // One second is far below the interval, so the 6100 shows that the failed read did not start a
  // new one.
  now += 1s;
  EXPECT_EQ(s->sample().fans[0].max, 6100) << "retried at the next sample, not after the interval";

  driver->keys.erase(code("F1Mn"));
  driver->keys.erase(code("F1Mx"));
  // The old sampler would still remember fan 1's limits. A new one has nothing to keep, while the
  // fan itself is still reported because its speed can be read.
  auto fresh = sampler();
  std::vector<FanReading> fans = fresh->sample().fans;
  EXPECT_EQ(fans[1].min, 0);
  EXPECT_EQ(fans[1].max, 0) << "never read: 0, which the policy engine treats as unknown";
}

}  // namespace
}  // namespace ostrel

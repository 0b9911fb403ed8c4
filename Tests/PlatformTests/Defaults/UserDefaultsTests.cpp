#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemPaths.h"
#include "Support/BinaryPropertyList.h"
#include "Support/BuildPaths.h"
#include "Support/FifoInPlace.h"
#include "Support/FileSizeLimit.h"
#include "Support/HostilePropertyLists.h"
#include "Support/StoppedWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// A binary property list {"deep": [[[...]]]} with `depth` arrays, each holding the next; with
// `loop` the innermost holds the outermost instead of nothing.
std::string binaryNested(std::uint32_t depth, bool loop = false) {
  auto u32 = [](std::string& out, std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
      out += static_cast<char>((value >> shift) & 0xFF);
  };
  std::vector<std::string> objects;
  std::string dict = "\xD1";
  u32(dict, 1, 4);  // key: object 1
  u32(dict, 2, 4);  // value: object 2
  objects.push_back(dict);
  objects.push_back(
      "\x54"
      "deep");
  for (std::uint32_t i = 0; i < depth; ++i) {
    std::string array;
    if (i + 1 == depth && !loop) {
      array = "\xA0";
    } else {
      array = "\xA1";
      u32(array, i + 1 == depth ? 2 : i + 3, 4);
    }
    objects.push_back(array);
  }
  std::string bytes = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(bytes.size());
    bytes += object;
  }
  std::uint64_t table = bytes.size();
  for (std::uint64_t offset : offsets) u32(bytes, offset, 4);
  bytes += std::string(6, '\0');
  bytes += '\x04';  // offset size
  bytes += '\x04';  // reference size
  u32(bytes, objects.size(), 8);
  u32(bytes, 0, 8);  // top object
  u32(bytes, table, 8);
  return bytes;
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("ostrel-defaults-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(home_);
    scope_.emplace(SystemPaths::Scope::Roots{.home = home_});
  }
  void TearDown() override {
    scope_.reset();
    std::filesystem::remove_all(home_);
  }
  void writeFile(const std::string& text, const std::filesystem::path& file = ".config/ostrel/dev.ostrel.test.plist") {
    std::filesystem::create_directories((home_ / file).parent_path());
    std::ofstream(home_ / file, std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path home_;
  std::optional<SystemPaths::Scope> scope_;
};

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilAValueIsStored) {
  UserDefaults defaults("dev.ostrel.test");
  defaults.registerDefaults({{"interval", 2.0}, {"titleMetric", std::string("cpu")}, {"showInDock", true}});
  EXPECT_EQ(defaults.number("interval"), 2.0);
  EXPECT_TRUE(defaults.boolean("showInDock"));
  EXPECT_FALSE(defaults.stored("interval"));
  EXPECT_FALSE(std::filesystem::exists(defaults.file()));

  defaults.set("interval", 5.0);
  EXPECT_EQ(defaults.number("interval"), 5.0);
  EXPECT_TRUE(defaults.stored("interval"));
  defaults.remove("interval");
  EXPECT_EQ(defaults.number("interval"), 2.0);
}

TEST_F(UserDefaultsTest, WritesReachAnotherStoreOfTheSameDomainAfterSynchronize) {
  UserDefaults writer("dev.ostrel.test");
  UserDefaults reader("dev.ostrel.test");
  int changes = 0;
  reader.observe([&] { ++changes; });
  writer.set("fahrenheit", true);
  writer.set("language", std::string("zh-Hans"));
  EXPECT_FALSE(reader.boolean("fahrenheit"));
  reader.synchronize();
  EXPECT_TRUE(reader.boolean("fahrenheit"));
  EXPECT_EQ(reader.string("language"), "zh-Hans");
  EXPECT_EQ(changes, 1);
  reader.synchronize();  // nothing new: no notification
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(writer.file(), home_ / ".config/ostrel/dev.ostrel.test.plist");
}

// Settings saved by an earlier version at ~/Library/Preferences are read while the new file does
// not exist and carried into it by the first change; the old file is never written, moved or made.
TEST_F(UserDefaultsTest, SettingsAtTheFormerPlaceCarryOverAndThatPlaceIsNeverWritten) {
  const std::filesystem::path former = "Library/Preferences/dev.ostrel.test.plist";
  const std::string old = R"(<?xml version="1.0"?><plist version="1.0"><dict>
  <key>language</key><string>zh-Hans</string><key>interval</key><integer>5</integer>
</dict></plist>)";
  writeFile(old, former);
  UserDefaults defaults("dev.ostrel.test");
  EXPECT_EQ(defaults.string("language"), "zh-Hans");
  EXPECT_EQ(defaults.formerFile(), home_ / former);
  EXPECT_FALSE(std::filesystem::exists(defaults.file()));

  defaults.set("fahrenheit", true);
  UserDefaults reread("dev.ostrel.test");
  EXPECT_EQ(reread.string("language"), "zh-Hans");
  EXPECT_EQ(reread.number("interval"), 5.0);
  EXPECT_TRUE(reread.boolean("fahrenheit"));
  EXPECT_EQ(read(home_ / former), old);

  // Once the new file exists the old one no longer speaks, even for a key the new one lacks.
  reread.remove("interval");
  EXPECT_EQ(UserDefaults("dev.ostrel.test").number("interval"), 0.0);

  // A damaged old file is left where it is; the store starts from its defaults.
  std::filesystem::remove(defaults.file());
  writeFile("no property list", former);
  UserDefaults damaged("dev.ostrel.test");
  EXPECT_EQ(damaged.damage(), (home_ / former).string() +
                                  " is damaged (not a property list); left as it is, starting with defaults");
  EXPECT_EQ(read(home_ / former), "no property list");
  damaged.set("interval", 1.0);
  EXPECT_EQ(read(home_ / former), "no property list");
  EXPECT_FALSE(std::filesystem::exists(home_ / "Library/Preferences/dev.ostrel.test.plist.damaged"));
}

// Without an old file nothing below ~/Library is made, and an existing new file is never
// overridden by an old one found later.
TEST_F(UserDefaultsTest, ANewHomeGetsNoFormerFolder) {
  UserDefaults defaults("dev.ostrel.test");
  defaults.set("interval", 3.0);
  EXPECT_FALSE(std::filesystem::exists(home_ / "Library"));
  writeFile(R"(<?xml version="1.0"?><plist version="1.0"><dict><key>interval</key><real>9</real></dict></plist>)",
            "Library/Preferences/dev.ostrel.test.plist");
  defaults.synchronize();
  EXPECT_EQ(defaults.number("interval"), 3.0);
}

TEST_F(UserDefaultsTest, ReadsThePlatformsConversionsBetweenKinds) {
  writeFile(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>interval</key><integer>3</integer>
  <key>alertThreshold</key><string>95.5</string>
  <key>junk</key><string>fast</string>
  <key>alertsEnabled</key><string>YES</string>
  <key>fahrenheit</key><integer>0</integer>
  <key>history</key><array><integer>1</integer></array>
</dict></plist>)");
  UserDefaults defaults("dev.ostrel.test");
  EXPECT_EQ(defaults.number("interval"), 3.0);
  EXPECT_EQ(defaults.number("alertThreshold"), 95.5);
  EXPECT_EQ(defaults.number("junk"), 0.0);
  EXPECT_TRUE(defaults.boolean("alertsEnabled"));
  EXPECT_FALSE(defaults.boolean("fahrenheit"));
  EXPECT_FALSE(defaults.string("interval").has_value());
  EXPECT_FALSE(defaults.object("history").has_value());

  // A rewrite keeps the value of a kind the store does not read.
  defaults.set("interval", 2.0);
  std::ifstream in(defaults.file());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<key>history</key>"), std::string::npos);
}

// A fixture file's bytes.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(OSTREL_FIXTURES) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that cannot be used is moved aside whole, so the next change does not destroy what the
// user had; the store starts from the defaults and says so. A file nested 100 000 levels deep (XML
// or binary, its closing tags hidden where the library does not read them as such or not) never
// reaches the property-list library, which would overflow its stack on it, nor does one whose
// shared values would fill the memory once built; nor does a key or text holding a NUL byte,
// which the library keeps but aborts when asked for.
TEST_F(UserDefaultsTest, AnUnusableFileIsKeptAsideAndTheStoreStartsFromDefaults) {
  std::string deep =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>interval</key><real>3</real>"
      "<key>deep</key>";
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  for (int i = 0; i < 100000; ++i) deep += "</array>";
  deep += "</dict></plist>";
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  };
  std::vector<Case> cases{
      Case{"not a property list", "this is no property list", "not a property list"},
      Case{"an array", R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)", "not a dictionary"},
      Case{"nested 100 000 levels", deep, "nested deeper than 100 levels"},
      Case{"binary, nested 100 000 levels", binaryNested(100000), "nested deeper than 100 levels"},
      Case{"binary, containing itself", binaryNested(3, true), "refers to itself"},
      Case{"binary, shared arrays of half a billion values", testing::BinaryPropertyList::doublingArrays(28),
           "holds more than 250000 values"},
      Case{"a NUL byte in a text", fixture("plist/settings-nul-in-text.plist"),
           "a key or a text holds a NUL byte"},
      Case{"binary, a NUL byte in a key", fixture("plist/settings-nul-in-key.bplist"),
           "a key or a text holds a NUL byte"},
      Case{"a NUL byte in a text inside an array", fixture("plist/settings-nul-in-nested-text.plist"),
           "a key or a text holds a NUL byte"},
  };
  for (const testing::HostilePropertyLists::Form& form : testing::HostilePropertyLists::xmlForms())
    cases.push_back({form.name, form.make(100000),
                     form.counted ? "nested deeper than 100 levels" : "not a property list"});
  for (const auto& [name, text, problem] : cases) {
    SCOPED_TRACE(name);
    writeFile(text);
    UserDefaults defaults("dev.ostrel.test");
    defaults.registerDefaults({{"interval", 2.0}});
    EXPECT_EQ(defaults.number("interval"), 2.0);
    auto file = defaults.file().string();
    EXPECT_EQ(defaults.damage(),
              file + " is damaged (" + problem + "); kept as " + file + ".damaged, starting with defaults");
    defaults.set("interval", 1.0);
    EXPECT_EQ(UserDefaults("dev.ostrel.test").number("interval"), 1.0);
    std::ifstream kept(file + ".damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), text);
  }
}

// A settings file larger than any list may be (100 MB here, a hole on disk) is kept aside unread,
// and the store starts from the defaults.
TEST_F(UserDefaultsTest, AFileLargerThanAnyListIsKeptAsideUnread) {
  writeFile("");
  UserDefaults probe("dev.ostrel.test");
  const std::filesystem::path file = probe.file();
  testing::HostilePropertyLists::writeHugeBinaryList(file, 100'000'000);
  UserDefaults defaults("dev.ostrel.test");
  defaults.registerDefaults({{"interval", 2.0}});
  EXPECT_EQ(defaults.number("interval"), 2.0);
  EXPECT_EQ(defaults.damage(), file.string() + " is damaged (larger than 32 MiB); kept as " + file.string() +
                                   ".damaged, starting with defaults");
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(file.string() + ".damaged", error), 100'000'000u);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A settings file that is no regular file (here a FIFO no program writes to) is set aside at once,
// as a damaged one is, and the store starts from the defaults; it is not waited on.
TEST_F(UserDefaultsTest, ASettingsFileThatIsNoRegularFileIsKeptAsideWithoutWaiting) {
  const std::filesystem::path file = UserDefaults("dev.ostrel.test").file();
  std::optional<std::string> damage;
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(file, [&] {
    UserDefaults defaults("dev.ostrel.test");
    defaults.registerDefaults({{"interval", 2.0}});
    EXPECT_EQ(defaults.number("interval"), 2.0);
    damage = defaults.damage();
  }));
  EXPECT_EQ(damage, file.string() + " is damaged (not a regular file); kept as " + file.string() +
                        ".damaged, starting with defaults");
  EXPECT_TRUE(std::filesystem::is_fifo(file.string() + ".damaged"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
}

// Nesting within the limit, and values shared by many containers, are read as they always were.
// The dictionary and the empty array are levels too: 100 in all.
TEST_F(UserDefaultsTest, NestedValuesWithinTheLimitAreKept) {
  std::string nested =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>interval</key><real>3</real>"
      "<key>history</key>";
  for (int i = 0; i < 98; ++i) nested += "<array>";
  nested += "<array/>";
  for (int i = 0; i < 98; ++i) nested += "</array>";
  nested += "</dict></plist>";
  writeFile(nested);
  UserDefaults defaults("dev.ostrel.test");
  EXPECT_EQ(defaults.number("interval"), 3.0);
  EXPECT_EQ(defaults.damage(), std::nullopt);
  writeFile(binaryNested(60));
  defaults.synchronize();
  EXPECT_EQ(defaults.damage(), std::nullopt);
  EXPECT_EQ(defaults.string("deep"), std::nullopt) << "an array is no setting";
}

TEST_F(UserDefaultsTest, ObserversHearEveryChangeUntilRemoved) {
  UserDefaults defaults("dev.ostrel.test");
  int changes = 0;
  int token = defaults.observe([&] { ++changes; });
  defaults.set("a", std::int64_t{1});
  defaults.registerDefaults({{"b", false}});
  defaults.remove("a");
  defaults.remove("absent");
  EXPECT_EQ(changes, 3);
  defaults.unobserve(token);
  defaults.set("a", std::int64_t{2});
  EXPECT_EQ(changes, 3);
}

TEST_F(UserDefaultsTest, AChangeThatCannotBeSavedHoldsAndIsStillHeard) {
  UserDefaults defaults("dev.ostrel.test");
  defaults.set("kept", true);
  int changes = 0;
  defaults.observe([&] { ++changes; });
  // A folder where the file goes: the save fails even for root.
  std::filesystem::remove(defaults.file());
  std::filesystem::create_directories(defaults.file() / "blocker");

  EXPECT_THROW(defaults.set("language", std::string("zh-Hans")), std::runtime_error);
  EXPECT_EQ(defaults.string("language"), "zh-Hans");
  EXPECT_THROW(defaults.remove("kept"), std::runtime_error);
  EXPECT_FALSE(defaults.object("kept"));
  EXPECT_EQ(changes, 2);
}

// A full disk: the new file cannot be written whole. The change is refused, the file keeps what
// it held, and no half-written file is left beside it.
TEST_F(UserDefaultsTest, ASaveThatRunsOutOfRoomLeavesNoFileBehind) {
  UserDefaults defaults("dev.ostrel.test");
  defaults.set("kept", true);
  const auto folder = defaults.file().parent_path();
  const auto before = std::filesystem::file_size(defaults.file());
  {
    testing::FileSizeLimit full(before + 8);
    EXPECT_THROW(defaults.set("language", std::string(4096, 'x')), std::runtime_error);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"dev.ostrel.test.plist"});
  UserDefaults reread("dev.ostrel.test");
  EXPECT_TRUE(reread.object("kept"));
  EXPECT_FALSE(reread.object("language"));
}

// A save killed half-way (kill -9) leaves its temporary file beside the settings; the next save
// removes it, so such files never pile up.
TEST_F(UserDefaultsTest, ASaveKilledHalfWayLeavesNothingBehindForGood) {
  UserDefaults defaults("dev.ostrel.test");
  defaults.set("kept", true);
  const auto folder = defaults.file().parent_path();
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      found.push_back(entry.path().filename());
    return found;
  };
  {
    testing::StoppedWriter writer([&] { defaults.set("language", std::string("zh-Hans")); });
    ASSERT_TRUE(writer.stopped());
    EXPECT_EQ(names().size(), 2u) << "the settings and the killed save's temporary file";
  }
  defaults.set("language", std::string("en"));
  EXPECT_EQ(names(), std::vector<std::string>{"dev.ostrel.test.plist"});
  EXPECT_EQ(UserDefaults("dev.ostrel.test").string("language"), "en");
}

}  // namespace
}  // namespace ostrel

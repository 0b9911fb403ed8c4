#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace ostrel {
namespace {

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
  void writeFile(const std::string& text) {
    std::filesystem::create_directories(home_ / "Library/Preferences");
    std::ofstream(home_ / "Library/Preferences/dev.ostrel.test.plist") << text;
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
  EXPECT_EQ(writer.file(), home_ / "Library/Preferences/dev.ostrel.test.plist");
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

TEST_F(UserDefaultsTest, AMalformedFileReadsAsEmpty) {
  writeFile("this is no property list");
  UserDefaults defaults("dev.ostrel.test");
  EXPECT_FALSE(defaults.object("interval").has_value());
  defaults.set("interval", 1.0);
  UserDefaults again("dev.ostrel.test");
  EXPECT_EQ(again.number("interval"), 1.0);
}

// libplist keeps such texts but aborts when asked for them; the file is as malformed as above.
TEST_F(UserDefaultsTest, AKeyOrTextHoldingANulByteMakesTheFileMalformed) {
  for (const char* fixture :
       {"settings-nul-in-text.plist", "settings-nul-in-key.bplist", "settings-nul-in-nested-text.plist"}) {
    SCOPED_TRACE(fixture);
    std::filesystem::create_directories(home_ / "Library/Preferences");
    std::filesystem::copy_file(std::filesystem::path(OSTREL_FIXTURES) / "plist" / fixture,
                               home_ / "Library/Preferences/dev.ostrel.test.plist",
                               std::filesystem::copy_options::overwrite_existing);
    UserDefaults defaults("dev.ostrel.test");
    EXPECT_FALSE(defaults.object("interval").has_value());
    EXPECT_FALSE(defaults.object("").has_value());
    defaults.set("interval", 1.0);
    UserDefaults again("dev.ostrel.test");
    EXPECT_EQ(again.number("interval"), 1.0);
  }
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

}  // namespace
}  // namespace ostrel

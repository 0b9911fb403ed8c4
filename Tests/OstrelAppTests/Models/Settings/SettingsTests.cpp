/*
 * Checks how the settings layer fills in defaults, repairs stored values and formats the alert
 * threshold, using a real UserDefaults store under a temporary home. The store tests share one
 * order: put raw values in with set(), run Settings::registerDefaults, then read back what the
 * application would see. A table of stored and expected pairs covers the repair rules, and a
 * separate test runs the same path against a store whose writes fail.
 */
#include "OstrelApp/Models/Settings/Settings.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace ostrel {
namespace {

TEST(Settings, FreshInstallReadsTheDefaultsAndWritesNothing) {
  testing::TempHome home;
  UserDefaults defaults("dev.ostrel.app");
  Settings::registerDefaults(defaults);
  EXPECT_EQ(defaults.number("interval"), 2.0);
  EXPECT_EQ(defaults.string("titleMetric"), "cpu");
  EXPECT_EQ(defaults.number("alertThreshold"), 90.0);
  EXPECT_FALSE(defaults.boolean("alertsEnabled"));
  EXPECT_FALSE(defaults.boolean("fahrenheit"));
  EXPECT_TRUE(defaults.boolean("showInDock"));
  EXPECT_TRUE(defaults.boolean("slowdownAlerts"));
  // Language has no registered default, so an unset choice stays distinguishable from a stored
  // one.
  EXPECT_FALSE(defaults.object("language").has_value());
  EXPECT_FALSE(std::filesystem::exists(defaults.file()));
}

struct StoredCase {
  // Becomes the test's name through the generator below, so it must be unique in the table and use
  // only letters, digits or underscores.
  const char* name;
  const char* key;
  UserDefaults::Value stored;
  UserDefaults::Value expected;
};

class SettingsNormalize : public ::testing::TestWithParam<StoredCase> {};

TEST_P(SettingsNormalize, RewritesOnlyWhatIsOutOfRange) {
  testing::TempHome home;
  UserDefaults defaults("dev.ostrel.app");
  defaults.set(GetParam().key, GetParam().stored);
  Settings::registerDefaults(defaults);
  // Reads object() rather than number(), so the stored type counts too: a whole 5 is expected back
  // as int64 5.
  EXPECT_EQ(defaults.object(GetParam().key), GetParam().expected);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Both threshold limits are inclusive: 60 and 105 stay, while 59.9 and 105.1 go to the default 90
// rather than to the nearest limit. NaN has its own row because it compares false with either
// limit.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsNormalize,
    ::testing::Values(
        StoredCase{"IntervalThree", "interval", 3.0, 2.0}, StoredCase{"IntervalHalf", "interval", 0.5, 0.5},
        StoredCase{"IntervalWholeFiveStaysAsStored", "interval", std::int64_t{5}, std::int64_t{5}},
        StoredCase{"IntervalText", "interval", std::string("fast"), 2.0},
        StoredCase{"ThresholdLow", "alertThreshold", 59.9, 90.0},
        StoredCase{"ThresholdHigh", "alertThreshold", 105.1, 90.0},
        StoredCase{"ThresholdInfinite", "alertThreshold", inf, 90.0},
        StoredCase{"ThresholdNaN", "alertThreshold", nan, 90.0},
        StoredCase{"ThresholdSixty", "alertThreshold", 60.0, 60.0},
        StoredCase{"ThresholdOneHundredFive", "alertThreshold", 105.0, 105.0},
        StoredCase{"MetricCapitals", "titleMetric", std::string("CPU"), std::string("cpu")},
        StoredCase{"MetricPower", "titleMetric", std::string("power"), std::string("power")},
        StoredCase{"LanguageFrench", "language", std::string("fr"), std::string("system")},
        StoredCase{"LanguageChinese", "language", std::string("zh-Hans"), std::string("zh-Hans")}),
    [](const auto& info) { return std::string(info.param.name); });

// A preferences file that cannot be replaced (here a folder stands where the file goes) makes the
// store's writes fail: the normalised and the chosen values still hold for this run, and nothing
// throws into the application.
TEST(Settings, AStoreThatCannotBeSavedKeepsValuesForThisRun) {
  testing::TempHome home;
  UserDefaults defaults("dev.ostrel.app");
  defaults.set("interval", 3.0);
  defaults.set("titleMetric", std::string("CPU"));
  // The first set() left a regular file here, and create_directories cannot make a folder over
  // one.
  std::filesystem::remove(defaults.file());
  std::filesystem::create_directories(defaults.file() / "blocker");
  // Proves that writes really fail; otherwise the no-throw checks below would pass without meeting
  // an error.
  ASSERT_THROW(defaults.set("fahrenheit", true), std::runtime_error);

  EXPECT_NO_THROW(Settings::registerDefaults(defaults));
  EXPECT_EQ(defaults.object("interval"), UserDefaults::Value(2.0));
  EXPECT_EQ(defaults.string("titleMetric"), "cpu");
  EXPECT_NO_THROW(Settings::store(defaults, "interval", 5.0));
  EXPECT_EQ(defaults.number("interval"), 5.0);
}

TEST(Settings, ThresholdTextFollowsTheUnitAndTheRange) {
  EXPECT_EQ(Settings::thresholdText(90, false), "90");
  EXPECT_EQ(Settings::thresholdText(90, true), "194");
  // 200 is out of range, so it falls back to 90 before conversion: 90 * 9 / 5 + 32 = 194.
  EXPECT_EQ(Settings::thresholdText(200, true), "194");
  EXPECT_EQ(Settings::thresholdText(100.5, true), "212.9");
  EXPECT_EQ(Settings::thresholdText(nan, false), "90");
}

TEST(Settings, UnknownTitleMetricReadsAsCpu) {
  testing::TempHome home;
  UserDefaults defaults("dev.ostrel.app");
  // Differs from a known metric only by its capital, so matching is case-sensitive.
  defaults.set("titleMetric", std::string("Hottest"));
  EXPECT_EQ(Settings::storedTitleMetric(defaults), TitleMetric::cpu);
  defaults.set("titleMetric", std::string("hottest"));
  EXPECT_EQ(Settings::storedTitleMetric(defaults), TitleMetric::hottest);
}

}  // namespace
}  // namespace ostrel

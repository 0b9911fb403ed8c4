/*
 * Checks the rules that turn a snapshot, a pulse, memory and disk figures into the overview page's
 * four gauges and its row of chips. Gauges keep their places when facts are missing and show a
 * dash, whereas a chip without its fact is left out. Gauge values are also passed through
 * ComponentStyle, so ring colour and ring length are tested together with the rules that feed
 * them.
 */
#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Models/Views/OverviewPageRules.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

namespace ostrel::testing {
namespace {

using OverviewPageRules::GaugeInputs;

// One known CPU temperature and nothing else, so the first gauge can depend on no other reading.
Snapshot hot(double celsius) {
  Snapshot s;
  s.temperatures.push_back({"TC0P", "CPU", SensorGroup::cpu, celsius, true});
  return s;
}

TEST(OverviewGauges, TemperatureBandsAreDecidedInCelsius) {
  LanguageScope english(Language::english);
  struct Row {
    double celsius;
    bool fahrenheit;
    const char* text;
    std::optional<Rgba> color;
    double sweep;
  };
  // The ring maps 30..110 °C onto 0..0.75 of a turn: 90 gives 60 / 80 × 0.75 = 0.5625. Values
  // outside stop at the ends, so 25 draws nothing and 120 draws the full 0.75. Colours change at
  // 50, 70 and 90, again on the unrounded value: 49.9 reads "50°C" but is green. The last row
  // differs from the 90 °C one in its text alone.
  const Row rows[] = {
      {49.9, false, "50°C", Palette::green, (49.9 - 30) / 80 * 0.75},
      {50.0, false, "50°C", Palette::yellow, 0.75 * 0.25},
      {70.0, false, "70°C", Palette::orange, 0.75 * 0.5},
      {90.0, false, "90°C", Palette::red, 0.75 * 0.75},
      {25.0, false, "25°C", Palette::green, 0},
      {120.0, false, "120°C", Palette::red, 0.75},
      {90.0, true, "194°F", Palette::red, 0.75 * 0.75},
  };
  for (const auto& row : rows) {
    Snapshot s = hot(row.celsius);
    auto gauge = OverviewPageRules::gauges({&s, std::nullopt, std::nullopt, std::nullopt, row.fahrenheit})[0];
    EXPECT_EQ(gauge.text, row.text);
    EXPECT_EQ(ComponentStyle::ringColor(gauge.value, gauge.colors), *row.color) << row.celsius;
    EXPECT_NEAR(ComponentStyle::ringSweep(gauge.value), row.sweep, 1e-9) << row.celsius;
  }
}

TEST(OverviewGauges, MissingFactsEmptyTheirGauges) {
  LanguageScope english(Language::english);
  auto gauges = OverviewPageRules::gauges({});
  // Asserted rather than expected, because indexing a shorter vector below would be undefined.
  ASSERT_EQ(gauges.size(), 4u);
  EXPECT_EQ(gauges[0].title, "Temperature");
  EXPECT_EQ(gauges[0].text, "—");
  EXPECT_EQ(gauges[0].detail, "CPU — · GPU —");
  EXPECT_FALSE(gauges[0].value);
  EXPECT_EQ(gauges[1].text, "—");
  EXPECT_EQ(gauges[1].detail, "");
  EXPECT_EQ(gauges[2].caption, "normal");
  EXPECT_EQ(gauges[2].text, "—");
  EXPECT_EQ(gauges[3].text, "—");
  EXPECT_EQ(gauges[3].caption, "free");
  EXPECT_EQ(gauges[3].detail, "");
}

TEST(OverviewGauges, LoadMemoryAndDisk) {
  LanguageScope english(Language::english);
  MachinePulse pulse;
  pulse.load1 = 4.0;
  pulse.cores = 8;
  pulse.memory = MachinePulse::Memory::warning;
  GaugeInputs inputs;
  inputs.pulse = pulse;
  // Memory is counted in binary units and disk in decimal ones: 6 of 16 GiB is 37.5%, shown as
  // 38%, while 100,000,000,000 bytes read as 100 GB. Load is divided by the cores, 4.0 / 8 = 0.5.
  inputs.memory = SystemStats::Memory{6ull << 30, 16ull << 30};
  inputs.disk = SystemStats::Disk{100'000'000'000, 500'000'000'000};
  auto gauges = OverviewPageRules::gauges(inputs);
  EXPECT_EQ(gauges[1].text, "0.5×");
  EXPECT_EQ(ComponentStyle::ringColor(gauges[1].value, gauges[1].colors), Palette::yellow);
  EXPECT_EQ(gauges[1].detail, "8 cores · load 4.0");
  EXPECT_EQ(gauges[2].text, "38%");
  EXPECT_EQ(gauges[2].caption, "tight");
  EXPECT_EQ(gauges[2].detail, "6.0 GiB of 16.0 GiB");
  EXPECT_EQ(ComponentStyle::ringColor(gauges[2].value, gauges[2].colors), Palette::yellow);
  EXPECT_EQ(gauges[3].text, "100 GB");
  EXPECT_EQ(gauges[3].detail, "500 GB in all");
  EXPECT_EQ(ComponentStyle::ringColor(gauges[3].value, gauges[3].colors), Palette::pink);

  pulse.load1 = 12.0;
  pulse.cores = 0;
  pulse.memory = MachinePulse::Memory::normal;
  pulse.swapUsedMB = 1;
  // Assigned again after the edits so that the second call works on the changed pulse. The swap in
  // use now adds a second line to the memory detail.
  inputs.pulse = pulse;
  gauges = OverviewPageRules::gauges(inputs);
  EXPECT_EQ(gauges[1].text, "12.0×");  // no cores counts as one
  EXPECT_EQ(gauges[2].detail, "6.0 GiB of 16.0 GiB\nswap 1.0 MiB");
}

TEST(OverviewChips, EachChipOnlyWithItsFact) {
  LanguageScope english(Language::english);
  EXPECT_TRUE(OverviewPageRules::chips(nullptr, false).empty());
  Snapshot bare;
  // A snapshot without fans, power or battery gives no chips even while the failsafe holds, so the
  // failsafe alone adds none.
  EXPECT_TRUE(OverviewPageRules::chips(&bare, true).empty());

  Snapshot s;
  // Two fans share one chip. It takes its speed and its "manual" from the second, cutting 2200.9
  // to 2200.
  s.fans = {{0, "Left", 1850, 1200, 6000, std::nullopt, false},
            {1, "Right", 2200.9, 1200, 6000, std::nullopt, true}};
  s.power = {{"PDTR", "System", SensorGroup::other, 12.34, true}};
  s.battery = BatteryInfo{};
  // The battery must be set before its fields are reached through the arrow. 19.5 is shown as 20%
  // but is still red, while exactly 20 is green: the limit applies to the unrounded charge.
  s.battery->percent = 19.5;
  s.battery->health = 0.87;
  auto chips = OverviewPageRules::chips(&s, false);
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[0].value, "2200 rpm");
  EXPECT_EQ(chips[0].caption, "manual");
  EXPECT_EQ(chips[0].target, MainPage::fans());
  EXPECT_EQ(chips[1].value, "12.3 W");
  EXPECT_EQ(chips[1].caption, "System");
  EXPECT_EQ(chips[2].value, "20%");
  EXPECT_EQ(chips[2].color, Palette::red);
  EXPECT_EQ(chips[2].caption, "health 87%");
  s.battery->percent = 20;
  // Without a health figure the caption falls back to the plain name.
  s.battery->health.reset();
  chips = OverviewPageRules::chips(&s, false);
  EXPECT_EQ(chips[2].color, Palette::green);
  EXPECT_EQ(chips[2].caption, "Battery");

  // While the failsafe holds the fans, their chip says so where it said manual or auto.
  chips = OverviewPageRules::chips(&s, true);
  EXPECT_EQ(chips[0].value, "2200 rpm");
  EXPECT_EQ(chips[0].caption, "Failsafe: fans on Auto");
  EXPECT_EQ(chips[0].color, Palette::orange);
  EXPECT_EQ(chips[0].target, MainPage::fans());
}

}  // namespace
}  // namespace ostrel::testing

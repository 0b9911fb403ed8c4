/*
 * Checks how a reading becomes the status item's title, the short number on its square icon and
 * its tooltip. A table drives the title text for each case, including what is shown when the
 * chosen reading is missing and when the failsafe holds the fans. The last test feeds one writer a
 * series of readings, and its steps depend on their order because each result is judged against
 * what the writer gave before.
 */
#include "OstrelApp/Models/StatusItem/StatusTitle.h"

#include "Support/LanguageScope.h"
#include "Support/Samples.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::LanguageScope;
using testing::sample;

// One row of the title table. The name becomes the end of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct TitleCase {
  const char* name;
  Snapshot snapshot;
  TitleMetric metric;
  bool fahrenheit;
  const char* expected;
  bool failsafe = false;  // the fan helper's failsafe holds the fans
};

class StatusTitleText : public ::testing::TestWithParam<TitleCase> {};

TEST_P(StatusTitleText, ShowsTheChosenMetric) {
  // The failsafe rows expect an English word, so the language is set before the text is made.
  LanguageScope english(Language::english);
  EXPECT_EQ(StatusTitle::text(GetParam().snapshot, GetParam().metric, GetParam().fahrenheit, GetParam().failsafe),
            GetParam().expected);
}

// Temperatures and watts round (18.6 gives 19 W), but fan speeds truncate, so 999.6 stays 999. A
// missing fan or power reading falls back to the hottest temperature, not the CPU's: with 50 and
// 58 and no fans the title is 58°.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusTitleText,
    ::testing::Values(
        TitleCase{"Cpu", sample(52.4), TitleMetric::cpu, false, " 52°"},
        TitleCase{"CpuFallsBackToHottest", sample(std::nullopt, std::nullopt, {}, std::nullopt, {61}),
                  TitleMetric::cpu, false, " 61°"},
        TitleCase{"CpuNothingKnown", sample(std::nullopt), TitleMetric::cpu, false, " —"},
        TitleCase{"Fahrenheit", sample(50), TitleMetric::cpu, true, " 122°"},
        TitleCase{"Hottest", sample(50, 70), TitleMetric::hottest, false, " 70°"},
        TitleCase{"FanTruncates", sample(50, std::nullopt, {999.6}), TitleMetric::fan, false, " 999 rpm"},
        TitleCase{"FanThousand", sample(50, std::nullopt, {1000}), TitleMetric::fan, false, " 1000 rpm"},
        TitleCase{"FanFastest", sample(50, std::nullopt, {1200, 2400.7}), TitleMetric::fan, false,
                  " 2400 rpm"},
        TitleCase{"FanWithoutFans", sample(50, 58), TitleMetric::fan, false, " 58°"},
        TitleCase{"CpuAndSlowFan", sample(52.4, std::nullopt, {999.6}), TitleMetric::cpuAndFan, false,
                  " 52° · 999"},
        TitleCase{"CpuAndFastFan", sample(52.4, std::nullopt, {2300}), TitleMetric::cpuAndFan, false,
                  " 52° · 2.3k"},
        TitleCase{"CpuAndNoFan", sample(52.4), TitleMetric::cpuAndFan, false, " 52°"},
        TitleCase{"Power", sample(50, std::nullopt, {}, 18.6), TitleMetric::power, false, " 19 W"},
        TitleCase{"PowerMissing", sample(50, 64), TitleMetric::power, false, " 64°"},
        TitleCase{"IconOnly", sample(50), TitleMetric::iconOnly, false, ""},
        TitleCase{"HeldSaysTheFailsafe", sample(52.4, std::nullopt, {2300}), TitleMetric::cpuAndFan, false,
                  " 52° · 2.3k · Failsafe", true},
        TitleCase{"HeldIconOnlySaysTheFailsafe", sample(50), TitleMetric::iconOnly, false, " Failsafe", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusTitle, TheSquareIconCarriesOnlyTheNumber) {
  // Only the first number survives, without its unit, and from a thousand rpm on it is shortened:
  // 12345 becomes 12.3k. A title without a number gives an empty text.
  const std::pair<const char*, const char*> cases[] = {
      {" 52°", "52"},        {" 122°", "122"},    {" 52° · 2.3k", "52"},
      {" 2400 rpm", "2.4k"}, {" 999 rpm", "999"}, {" 12345 rpm", "12.3k"},
      {" 12 W", "12"},       {" —", ""},          {"", ""},
      {" 52° · Failsafe", "52"}, {" Failsafe", ""},
  };
  // A failed expectation does not end the loop, so the title is printed to tell which row failed.
  for (const auto& [title, shown] : cases) EXPECT_EQ(StatusTitle::iconText(title), shown) << title;
}

TEST(StatusTitle, TooltipNamesCpuAndGpuAndTheHold) {
  EXPECT_EQ(StatusTitle::tooltip(sample(52.4, 61.6), false, std::nullopt), "CPU 52° · GPU 62°");
  // An unknown GPU keeps its place with a dash.
  EXPECT_EQ(StatusTitle::tooltip(sample(50), true, std::nullopt), "CPU 122° · GPU —");
  EXPECT_EQ(StatusTitle::tooltip(sample(50), false, "Failsafe: fans on Auto"), "CPU 50° · GPU —\nFailsafe: fans on Auto");
}

TEST(StatusTitle, WriterSkipsUnchangedTitleButFollowsTheTooltipAndTheHold) {
  LanguageScope english(Language::english);
  StatusTitle::Writer writer;
  auto first = writer.update(sample(52, 60), TitleMetric::cpu, false, std::nullopt);
  EXPECT_EQ(first.title, " 52°");
  EXPECT_EQ(first.tooltip, "CPU 52° · GPU 60°");
  auto same = writer.update(sample(52, 60), TitleMetric::cpu, false, std::nullopt);
  // No value means nothing to write, which differs from an empty title.
  EXPECT_FALSE(same.title.has_value());
  EXPECT_FALSE(same.tooltip.has_value());
  // Title and tooltip are compared separately: the GPU's move from 60 to 63 shows only in the
  // tooltip.
  auto gpuMoved = writer.update(sample(52, 63), TitleMetric::cpu, false, std::nullopt);
  EXPECT_FALSE(gpuMoved.title.has_value());
  EXPECT_EQ(gpuMoved.tooltip, "CPU 52° · GPU 63°");
  // The hold's full text goes to the tooltip, while the title gains just the one word.
  auto held = writer.update(sample(52, 63), TitleMetric::cpu, false, "Failsafe: held");
  EXPECT_EQ(held.title, " 52° · Failsafe");
  EXPECT_EQ(held.tooltip, "CPU 52° · GPU 63°\nFailsafe: held");
  auto iconOnly = writer.update(sample(52, 63), TitleMetric::iconOnly, false, std::nullopt);
  // The empty title is a real change here and must be handed out, or the old text would stay
  // beside the icon.
  EXPECT_EQ(iconOnly.title, "");
  EXPECT_EQ(iconOnly.tooltip, "CPU 52° · GPU 63°");
}

}  // namespace
}  // namespace ostrel

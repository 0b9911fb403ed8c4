#include "OstrelApp/Models/StatusItem/StatusTitle.h"

#include "Support/Samples.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::sample;

struct TitleCase {
  const char* name;
  Snapshot snapshot;
  TitleMetric metric;
  bool fahrenheit;
  const char* expected;
};

class StatusTitleText : public ::testing::TestWithParam<TitleCase> {};

TEST_P(StatusTitleText, ShowsTheChosenMetric) {
  EXPECT_EQ(StatusTitle::text(GetParam().snapshot, GetParam().metric, GetParam().fahrenheit),
            GetParam().expected);
}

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
        TitleCase{"IconOnly", sample(50), TitleMetric::iconOnly, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusTitle, TheSquareIconCarriesOnlyTheNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {" 52°", "52"},        {" 122°", "122"},    {" 52° · 2.3k", "52"},
      {" 2400 rpm", "2.4k"}, {" 999 rpm", "999"}, {" 12345 rpm", "12.3k"},
      {" 12 W", "12"},       {" —", ""},          {"", ""},
  };
  for (const auto& [title, shown] : cases) EXPECT_EQ(StatusTitle::iconText(title), shown) << title;
}

TEST(StatusTitle, TooltipNamesCpuAndGpu) {
  EXPECT_EQ(StatusTitle::tooltip(sample(52.4, 61.6), false), "CPU 52° · GPU 62°");
  EXPECT_EQ(StatusTitle::tooltip(sample(50), true), "CPU 122° · GPU —");
}

TEST(StatusTitle, WriterSkipsUnchangedTitleButFollowsTheTooltip) {
  StatusTitle::Writer writer;
  auto first = writer.update(sample(52, 60), TitleMetric::cpu, false);
  EXPECT_EQ(first.title, " 52°");
  EXPECT_EQ(first.tooltip, "CPU 52° · GPU 60°");
  auto same = writer.update(sample(52, 60), TitleMetric::cpu, false);
  EXPECT_FALSE(same.title.has_value());
  EXPECT_FALSE(same.tooltip.has_value());
  auto gpuMoved = writer.update(sample(52, 63), TitleMetric::cpu, false);
  EXPECT_FALSE(gpuMoved.title.has_value());
  EXPECT_EQ(gpuMoved.tooltip, "CPU 52° · GPU 63°");
  auto iconOnly = writer.update(sample(52, 63), TitleMetric::iconOnly, false);
  EXPECT_EQ(iconOnly.title, "");
}

}  // namespace
}  // namespace ostrel

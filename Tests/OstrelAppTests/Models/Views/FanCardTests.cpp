/*
 * Checks how the fan card turns a fan's reading and stored policy into a mode, speed, preset and
 * sensor, and how it turns the choices made on it back into a policy. Tests take a loaded card
 * from one helper, change its fields as a window would, and give applyCurrent a callback that
 * records what is sent, so no daemon is needed. Loading has to come before the choices, since it
 * overwrites them from the policy. Texts are compared word for word, so the language is fixed
 * first with a LanguageScope, which lasts to the end of its block.
 */
#include "OstrelApp/Models/Views/FanCard.h"
#include "Support/LanguageScope.h"
#include "Support/Numbers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel::testing {
namespace {

using testing::inf;

// The defaults describe a fan at 2345 rpm within 1200 to 6000 and without a target, so a test
// names just what it varies. Fan and policy must be in place before load(), which derives the
// choices from them. The flags about the helper keep their defaults, so the status reads as
// unavailable until a test sets them.
FanCard card(FanPolicy policy, double rpm = 2345, std::optional<double> target = std::nullopt,
             double min = 1200, double max = 6000) {
  FanCard c;
  // Filled by position: rpm, min and max stand side by side as doubles, so swapped ones would
  // still compile.
  c.fan = {0, "Left", rpm, min, max, target, false};
  c.policy = std::move(policy);
  c.load();
  return c;
}

// A raw value must lead back to the same mode or preset, or a stored choice would change when
// read. Text that is no raw value gives an empty result, not a fallback choice. The custom preset
// has no points of its own, so its text is empty.
TEST(FanCard, RawValuesReadBackExactly) {
  for (FanMode mode : allFanModes) EXPECT_EQ(fanMode(rawValue(mode)), mode);
  for (CurvePreset preset : allCurvePresets) EXPECT_EQ(curvePreset(rawValue(preset)), preset);
  EXPECT_FALSE(fanMode("auto"));
  EXPECT_FALSE(curvePreset("quiet"));
  EXPECT_EQ(presetPointsText(CurvePreset::balanced), "50°C→min  70°C→3500  85°C→max");
  EXPECT_EQ(presetPointsText(CurvePreset::custom), "");
}

TEST(FanCard, LoadTakesTheModeAndSpeedFromThePolicy) {
  LanguageScope english(Language::english);
  auto automatic = card(FanPolicy::automatic());
  EXPECT_EQ(automatic.mode, FanMode::automatic);
  EXPECT_EQ(automatic.rpm, 2345);
  EXPECT_EQ(automatic.rpmText(), "2345 rpm");

  // The target wins over the reading and is then held within the limits: 9000 becomes 6000, though
  // the fan turns at 2345.
  EXPECT_EQ(card(FanPolicy::automatic(), 2345, 9000).rpm, 6000);    // target above max
  // NaN compares false with both limits, so an ordinary clamp would let it through; the card must
  // show the lower limit, 1200, instead.
  EXPECT_EQ(card(FanPolicy::automatic(), std::nan("")).rpm, 1200);  // not a number
  // An infinite fixed speed means the fan's maximum, so the card shows 6000 for this fan.
  auto max = card(FanPolicy::fixed(inf));
  EXPECT_EQ(max.mode, FanMode::fixed);
  EXPECT_EQ(max.rpm, 6000);
<<<<<<< HEAD
}

// Fixed, applied without moving the slider, sends the whole rpm the card shows, whatever fraction
// the fan's reading, its target, the policy or the fan's limits had.
TEST(FanCard, ApplyWithoutMovingTheSliderSendsTheWholeSpeedShown) {
  LanguageScope english(Language::english);
  struct Row {
    const char* name;
    FanPolicy policy;
    double reading;
    std::optional<double> target;
    double min, max;
    double sent;
  };
  const Row rows[] = {
      {"reading", FanPolicy::automatic(), 5245.5, std::nullopt, 1200, 6000, 5246},
      {"target", FanPolicy::automatic(), 2345, 3333.4, 1200, 6000, 3333},
      {"policy", FanPolicy::fixed(2500.6), 2345, std::nullopt, 1200, 6000, 2501},
      {"limits", FanPolicy::fixed(inf), 2345, std::nullopt, 1199.75, 5400.5, 5400},
      {"belowFractionalMin", FanPolicy::automatic(), 900, std::nullopt, 1199.75, 5400.5, 1200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = card(row.policy, row.reading, row.target, row.min, row.max);
    c.mode = FanMode::fixed;
    std::vector<FanPolicy> applied;
    c.applyCurrent([&](const FanPolicy& policy) { applied.push_back(policy); });
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], FanPolicy::fixed(row.sent));
    EXPECT_EQ(c.rpmText(), fmt::format("{} rpm", row.sent));
  }
}

// Limits read anew (the fan's own minimum raised, or a new machine's fan under the same id) are
// taken at once: the status says the speed the fan runs at, and the chosen speed moves within them.
TEST(FanCard, NewLimitsAreTakenAtOnce) {
  LanguageScope english(Language::english);
  auto c = card(FanPolicy::fixed(2000), 2000, std::nullopt, 2000, 5400);
  c.policyAvailable = true;
  EXPECT_EQ(c.statusText(), "Active: 2000 rpm");
  FanReading raised = c.fan;
  raised.min = 3000;
  raised.rpm = 3000;
  EXPECT_TRUE(c.takeFan(raised));
  EXPECT_EQ(c.statusText(), "Active: 3000 rpm");
  EXPECT_EQ(c.sliderLower(), 3000);
  EXPECT_EQ(c.rpm, 3000);
  raised.rpm = 3100;
  EXPECT_FALSE(c.takeFan(raised)) << "a new speed alone changes no limit";

  FanReading other{0, "Left", 1500, 1000, 4000, std::nullopt, false};
  c.rpm = 5000;
  EXPECT_TRUE(c.takeFan(other));
  EXPECT_EQ(c.sliderUpper(), 4000);
  EXPECT_EQ(c.rpm, 4000);
=======
  auto fraction = card(FanPolicy::fixed(2500.6));
  EXPECT_EQ(fraction.rpmText(), "2500 rpm");
  fraction.policyAvailable = true;
  EXPECT_EQ(fraction.statusText(), "Active: 2501 rpm");

  // A policy not known shows no mode and applies nothing until one is picked.
  FanCard unknown = card(FanPolicy::fixed(3000));
  unknown.policyKnown = false;
  unknown.load();
  EXPECT_FALSE(unknown.modeShown);
  int applied = 0;
  unknown.applyCurrent([&](const FanPolicy&) { ++applied; });
  EXPECT_EQ(applied, 0);
  unknown.choose(FanMode::automatic);
  EXPECT_TRUE(unknown.modeShown);
  unknown.applyCurrent([&](const FanPolicy& policy) { applied += policy.isAuto() ? 1 : 100; });
  EXPECT_EQ(applied, 1);
>>>>>>> h94
}

// The preset is recognised by comparing points alone: performance's points stay performance
// although they follow the GPU here. The custom text then keeps 50:min,70:3000,85:max and does not
// take over the preset's points, while the policy's text does list them.
TEST(FanCard, LoadRecognisesPresetsByTheirPointsOnly) {
  LanguageScope english(Language::english);
  auto performance = card(FanPolicy::curve(FanCurve(FanCurve::performance().points, CurveSensor::gpu)));
  EXPECT_EQ(performance.mode, FanMode::curve);
  EXPECT_EQ(performance.preset, CurvePreset::performance);
  EXPECT_EQ(performance.sensor, CurveSensor::gpu);
  EXPECT_EQ(performance.customCurve, "50:min,70:3000,85:max");
  EXPECT_EQ(performance.policyText(), "Curve · 40:2500,60:4500,75:max (GPU)");

  // Points that match no preset make the card custom, and the editable text is written from the
  // policy, with infinity spelled as max: {80, inf} becomes 80:max.
  auto custom = card(FanPolicy::curve(FanCurve({{45, 1000}, {80, inf}}, CurveSensor::cpu)));
  EXPECT_EQ(custom.preset, CurvePreset::custom);
  EXPECT_EQ(custom.customCurve, "45:1000,80:max");
}

// One card goes through four applies, and the later ones build on the earlier choices: the sensor
// set for the preset is still in force for the custom curve. The order of the steps is therefore
// part of what the last two results check.
TEST(FanCard, ApplyBuildsThePolicyOfTheChoices) {
  auto c = card(FanPolicy::automatic());
  std::vector<FanPolicy> applied;
  auto apply = [&](const FanPolicy& policy) { applied.push_back(policy); };

  c.applyCurrent(apply);
  c.mode = FanMode::fixed;
  // 2345 lies 1145 above the lower end of 1200; the nearest step is 1100, so the speed sent is
  // 2300.
  c.rpm = c.sliderValue(2345);
  c.applyCurrent(apply);
  // No preset is chosen here: a card loaded from an automatic policy stands on balanced, which is
  // what the third result expects.
  c.mode = FanMode::curve;
  c.sensor = CurveSensor::max;
  c.applyCurrent(apply);
  c.preset = CurvePreset::custom;
  // The space after the comma is accepted. In the policy min is kept as 0 and max as infinity, so
  // this text becomes {60, 0} and {90, inf}.
  c.editCustomCurve("60:min, 90:max");
  c.applyCurrent(apply);

  ASSERT_EQ(applied.size(), 4u);
  EXPECT_EQ(applied[0], FanPolicy::automatic());
  EXPECT_EQ(applied[1], FanPolicy::fixed(2300));
  EXPECT_EQ(applied[2], FanPolicy::curve(FanCurve(FanCurve::balanced().points, CurveSensor::max)));
  EXPECT_EQ(applied[3], FanPolicy::curve(FanCurve({{60, 0}, {90, inf}}, CurveSensor::max)));
}

// A custom curve that does not parse says what is wrong with it, in the window's language, and
// applies nothing.
TEST(FanCard, ABadCustomCurveNamesItsFaultAndAppliesNothing) {
  struct Row {
    const char* text;
    const char* english;
    const char* chinese;
  };
  // A full-width comma does not split the text, so its message quotes 50:min，70:3000 as one piece.
  // A temperature given twice is refused even when the speeds differ, as min and max do here, and
  // -300 lies below absolute zero at -273.15 °C.
  const Row rows[] = {
      {"50:min,abc", "Invalid curve point 'abc' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)",
       "无效的曲线点“abc”（格式应为 TEMP:RPM|min|max，例如 50:min,70:3000,85:max）"},
      {" ", "Enter the curve’s points as TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max.",
       "请按 TEMP:RPM|min|max 的格式输入曲线的点，例如 50:min,70:3000,85:max。"},
      {"50:min,,85:max",
       "A curve point is empty: remove the extra comma, or write the point as TEMP:RPM|min|max (e.g. "
       "50:min,70:3000,85:max).",
       "有一个曲线点为空：请删除多余的逗号，或按 TEMP:RPM|min|max 的格式写出该点（例如 "
       "50:min,70:3000,85:max）。"},
      {"50:min,70:3000,50:max", "50 °C given twice: each temperature may have one speed only.",
       "50 °C 出现了两次：每个温度只能对应一个转速。"},
      {"-300:min", "-300 °C is below absolute zero: curve temperatures are in °C (e.g. 50:min,70:3000,85:max).",
       "-300 °C 低于绝对零度：曲线温度以 °C 为单位（例如 50:min,70:3000,85:max）。"},
      {"50:min，70:3000,85:max",
       "'50:min，70:3000' has a full-width comma (，): separate the points with ',' (e.g. 50:min,70:3000,85:max).",
       "“50:min，70:3000”中有全角逗号（，）：请用半角逗号“,”分隔各点（例如 50:min,70:3000,85:max）。"},
  };
  for (const Row& row : rows) {
    for (Language language : {Language::english, Language::simplifiedChinese}) {
      SCOPED_TRACE(row.text);
      // The error is kept as finished text, so the language has to be set before the card is
      // edited and applied.
      testing::LanguageScope scope(language);
      auto c = card(FanPolicy::automatic());
      c.mode = FanMode::curve;
      c.preset = CurvePreset::custom;
      c.editCustomCurve(row.text);
      int calls = 0;
      c.applyCurrent([&](const FanPolicy&) { ++calls; });
      EXPECT_EQ(calls, 0);
      // An ASSERT, because the next line dereferences the optional and must not run when it is
      // empty.
      ASSERT_TRUE(c.curveError);
      EXPECT_EQ(*c.curveError, language == Language::english ? row.english : row.chinese);
    }
  }
  // More points than the app sends (the daemon would not read the request) are refused here,
  // saying the most a curve may have; that many apply.
  auto points = [](int count) {
    // Writes 0:3000,1:3000 and so on. Every point has a temperature of its own, so that the number
    // of points is the one thing that can be refused, not a repeated temperature.
    std::string text;
    for (int point = 0; point < count; ++point) text += (point ? "," : "") + std::to_string(point) + ":3000";
    return text;
  };
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    testing::LanguageScope scope(language);
    auto c = card(FanPolicy::automatic());
    c.mode = FanMode::curve;
    c.preset = CurvePreset::custom;
    // 701 is one past the limit. The same card then applies 700, which checks both sides of the
    // limit and that a refused curve does not block the next one.
    c.editCustomCurve(points(701));
    int calls = 0;
    c.applyCurrent([&](const FanPolicy&) { ++calls; });
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(c.curveError);
    EXPECT_EQ(*c.curveError, language == Language::english ? "Too many curve points: a curve may have at most 700."
                                                           : "曲线点过多：一条曲线最多只能有 700 个点。");
    c.editCustomCurve(points(700));
    c.applyCurrent([&](const FanPolicy& policy) {
      ++calls;
      EXPECT_EQ(policy.asCurve()->points.size(), 700u);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(c.curveError);
  }
  auto c = card(FanPolicy::automatic());
  c.mode = FanMode::curve;
  c.preset = CurvePreset::custom;
  c.editCustomCurve("50:min,abc");
  c.applyCurrent([](const FanPolicy&) {});
  ASSERT_TRUE(c.curveError);
  // An edit drops the old message at once, before any apply, so it does not stand beside text it
  // no longer describes.
  c.editCustomCurve("50:min");
  EXPECT_FALSE(c.curveError);
  // The text itself does not matter: load() must drop whatever error is there, since the choices
  // now come from the policy again.
  c.curveError = "x";
  c.load();
  EXPECT_FALSE(c.curveError);
}

TEST(FanCard, SliderStepsOfAHundredFromTheLowerEnd) {
  auto c = card(FanPolicy::automatic());
  EXPECT_EQ(c.sliderLower(), 1200);
  EXPECT_EQ(c.sliderUpper(), 6000);
  struct Row {
    double position, value;
  };
  // Positions go to the nearest step of 100 and are held within the limits. 2351 is 1151 above
  // 1200, which rounds to 1200 and gives 2400; 2249 is 1049 above, which rounds to 1000 and gives
  // 2200. 1000 and 7000 lie outside and end on the limits.
  for (auto [position, value] : {Row{2345, 2300}, Row{2351, 2400}, Row{2249, 2200}, Row{1000, 1200},
                                 Row{7000, 6000}, Row{5990, 6000}}) {
    EXPECT_EQ(c.sliderValue(position), value) << position;
  }
  // Equal limits would leave the slider a range of zero, so its upper end is put 1 above the lower
  // one: 1200 to 1201.
  auto stuck = card(FanPolicy::automatic(), 1200, std::nullopt, 1200, 1200);
  EXPECT_EQ(stuck.sliderLower(), 1200);
  EXPECT_EQ(stuck.sliderUpper(), 1201);
}

// The flags are switched on one card step by step, which shows their rank: a missing helper is
// named before an unavailable policy, and a pending policy reads as waiting even though the policy
// is available. An infinite speed is written as Max, not as a number.
TEST(FanCard, StatusAndButtonTexts) {
  LanguageScope english(Language::english);
  auto c = card(FanPolicy::fixed(inf));
  EXPECT_EQ(c.statusText(), "Active policy unavailable");
  c.helperMissing = true;
  EXPECT_EQ(c.statusText(), "Auto: no fan helper is installed");
  {
    // The inner scope ends with this block, so the checks after it read English again.
    LanguageScope chinese(Language::simplifiedChinese);
    EXPECT_EQ(c.statusText(), "自动：未安装风扇辅助程序");
  }
  c.helperMissing = false;
  c.policyAvailable = true;
  EXPECT_EQ(c.statusText(), "Active: Max");
  c.pending = true;
  EXPECT_EQ(c.statusText(), "Waiting for helper: Max");
  EXPECT_EQ(c.applyTitle(), "Apply");
  c.applying = true;
  EXPECT_EQ(c.applyTitle(), "Applying…");
  EXPECT_EQ(card(FanPolicy::automatic()).policyText(), "Auto");
  // The same card now answers in Chinese, so the status is built at the call and not kept from an
  // earlier one.
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_NE(c.statusText().find("等待"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::testing

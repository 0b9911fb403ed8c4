#pragma once

#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Model/FanReading.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The mode of a fan card; raw values "Auto", "Fixed", "Curve" (also the identifiers).
enum class FanMode { automatic, fixed, curve };
inline constexpr std::array<FanMode, 3> allFanModes{FanMode::automatic, FanMode::fixed, FanMode::curve};
std::string_view rawValue(FanMode mode);
std::optional<FanMode> fanMode(std::string_view raw);  // exactly the three raw values

// The curve preset of a fan card; raw values "Quiet", "Balanced", "Performance", "Custom".
// Custom has no curve of its own: it stands for the text the user typed.
enum class CurvePreset { quiet, balanced, performance, custom };
inline constexpr std::array<CurvePreset, 4> allCurvePresets{CurvePreset::quiet, CurvePreset::balanced,
                                                            CurvePreset::performance, CurvePreset::custom};
std::string_view rawValue(CurvePreset preset);
std::optional<CurvePreset> curvePreset(std::string_view raw);
// The library curve of a preset; nothing for custom.
const FanCurve* presetCurve(CurvePreset preset);
// A preset's points on one line: "50°C→min  70°C→3500  85°C→max".
std::string presetPointsText(CurvePreset preset);

// One fan card: the inputs the page gives it and the choices the user makes in it. load() sets
// the choices from the fan and the shown policy; applyCurrent() builds a policy from them.
struct FanCard {
  // Given by the page.
  FanReading fan;
  FanPolicy policy;
  bool enabled = true;
  bool pending = false;
  bool policyAvailable = false;
  // No fan helper is installed: the fan runs on the system's automatic control.
  bool helperMissing = false;
  bool applying = false;
  // The helper's failsafe holds the fans on automatic control: the policy waits for its cool-down,
  // except one that runs the fan flat out, which the failsafe lets through.
  bool failsafe = false;
  // The policy the fan runs under is known; without it `policy` is automatic only as a placeholder
  // and no mode is shown until the user picks one.
  bool policyKnown = true;

  // The user's choices.
  FanMode mode = FanMode::automatic;
  // Whether `mode` is shown (and Apply offered): the policy was known when loaded, or a mode was picked.
  bool modeShown = true;
  double rpm = 0;
  CurvePreset preset = CurvePreset::balanced;
  std::string customCurve = "50:min,70:3000,85:max";
  CurveSensor sensor = CurveSensor::cpu;
  std::optional<std::string> curveError;

  // From the fan's target (else its speed) as a whole rpm within its limits, then from the policy: a
  // fixed speed selects Fixed at that speed, whole and within the limits (the maximum for an infinite
  // one), so that Apply without moving the slider sends what the card shows; a curve selects Curve with
  // its sensor and the preset with exactly its points (else Custom, whose text then becomes the
  // curve's points); automatic selects Auto and leaves the rest. With the policy not known, no mode
  // is shown.
  void load();
  // The user picks a mode: it is shown from then on.
  void choose(FanMode picked);
  // Hands the built policy to `apply`. A custom text that does not parse sets curveError to what
  // is wrong with it, translated (an empty point, the temperature given twice, the point that does
  // not read), and applies nothing. Nothing either while no mode is shown.
  void applyCurrent(const std::function<void(const FanPolicy&)>& apply);
  // Edits of the custom text clear the error.
  void editCustomCurve(std::string text);

  // The slider: from fan.min to fan.max, or fan.min + 1 when max is not above min + 1; steps of
  // 100 counted from the lower end.
  double sliderLower() const;
  double sliderUpper() const;
  static constexpr double sliderStep = 100;
  // A slider position snapped to the steps and kept in range, as a whole rpm.
  double sliderValue(double position) const;
  // A new reading of the fan. When its limits changed (the fan's own, or another machine's fan of
  // the same id), the chosen speed is brought within them; true then, so the slider takes the range.
  bool takeFan(const FanReading& reading);
  // "%1$@ rpm" with rpm cut to a whole number.
  std::string rpmText() const;

  // The text of the shown policy: "Auto", "Max", "2501 rpm" (rounded; within the fan's limits as
  // they are now, as the helper runs it), or "Curve · 50:min,70:3500,85:max (CPU)".
  std::string policyText() const;
  // "Waiting for helper: %1$@", "Active: %1$@", "Auto: no fan helper is installed" or "Active
  // policy unavailable". While the failsafe holds a fan on Auto: that, with its real speed, and
  // that its policy waits for the cool-down.
  std::string statusText() const;
  // "Applying…" while applying, else "Apply".
  std::string applyTitle() const;
};

}  // namespace ostrel

/*
 * Holds the fan card's draft of a policy and turns it into the policy to apply and into the card's
 * texts. load() takes mode, speed, sensor and curve from the policy in force, the controls edit
 * them, and applyCurrent() hands the result to its callback, or sets curveError and applies
 * nothing. takeFan() brings the drafted speed back within the limits when a reading changes them.
 * policyText() and statusText() describe the policy in force, not the draft.
 */
#include "OstrelApp/Models/Views/FanCard.h"

#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/FanCurve.h"
#include "OstrelKit/Fans/FanPolicyEngine.h"
#include "OstrelKit/Fans/NumberText.h"
#include "OstrelKit/Support/Text.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>

#include <fmt/printf.h>

namespace ostrel {

namespace {
constexpr double absoluteZero = -273.15;  // °C

std::string upper(std::string_view raw) {
  std::string out(raw);
  // The parameter is unsigned char because toupper is undefined for negative values, which a plain
  // char can hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// A whole rpm from lower to upper: NaN gives lower; a fraction is rounded, and an end that is no
// whole number is taken as the whole number inside it.
double wholeWithin(double value, double lower, double upper) {
  // Limits of 1199.5 and 5000.4 become 1200 and 5000. With no whole number between them, as in
  // 1200.2 to 1200.8, high is raised to low (1201), since clamp needs ordered bounds.
  const double low = std::ceil(lower), high = std::max(std::floor(upper), low);
  if (std::isnan(value)) return low;
  return std::clamp(std::round(value), low, high);
}
// The custom curve's fault in the user's words: the temperature given twice, an empty point (a
// comma too many), no text at all, or the point that does not read.
std::string curveFault(const FanControlError& error, std::string_view text) {
  // Tested first, because a blank text would otherwise be reported as an empty point with a comma
  // to remove.
  if (trimBlanks(text).empty())
    return tr("Enter the curve’s points as TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max.");
  if (auto repeated = error.repeatedTemperature())
    return tr("%1$@ °C given twice: each temperature may have one speed only.",
              shortestNumberText(*repeated));
  // The separator typed with a Chinese keyboard: named, since the point reads right otherwise.
  if (error.payload().find("，") != std::string::npos)
    return tr("'%1$@' has a full-width comma (，): separate the points with ',' (e.g. 50:min,70:3000,85:max).",
              error.payload());
  if (trimBlanks(error.payload()).empty())
    return tr(
        "A curve point is empty: remove the extra comma, or write the point as TEMP:RPM|min|max (e.g. "
        "50:min,70:3000,85:max).");
  return tr("Invalid curve point '%1$@' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)",
            error.payload());
}
}  // namespace

std::string_view rawValue(FanMode mode) {
  switch (mode) {
    case FanMode::automatic:
      return "Auto";
    case FanMode::fixed:
      return "Fixed";
    case FanMode::curve:
      return "Curve";
  }
  return "Auto";
}

// The reverse of rawValue(): the text must match exactly, case included, and an unknown one gives
// nothing, so the caller chooses the fallback.
std::optional<FanMode> fanMode(std::string_view raw) {
  for (FanMode mode : allFanModes) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

std::string_view rawValue(CurvePreset preset) {
  switch (preset) {
    case CurvePreset::quiet:
      return "Quiet";
    case CurvePreset::balanced:
      return "Balanced";
    case CurvePreset::performance:
      return "Performance";
    case CurvePreset::custom:
      return "Custom";
  }
  return "Custom";
}

std::optional<CurvePreset> curvePreset(std::string_view raw) {
  for (CurvePreset preset : allCurvePresets) {
    if (rawValue(preset) == raw) return preset;
  }
  return std::nullopt;
}

// Null for custom, whose points come from the typed text; applyCurrent() uses that to decide
// whether to parse, and load() asks for the three built-in presets only.
const FanCurve* presetCurve(CurvePreset preset) {
  switch (preset) {
    case CurvePreset::quiet:
      return &FanCurve::quiet();
    case CurvePreset::balanced:
      return &FanCurve::balanced();
    case CurvePreset::performance:
      return &FanCurve::performance();
    case CurvePreset::custom:
      return nullptr;
  }
  return nullptr;
}

std::string presetPointsText(CurvePreset preset) {
  const FanCurve* curve = presetCurve(preset);
  if (!curve) return {};
  std::string text;
  for (const auto& point : curve->points) {
    if (!text.empty()) text += "  ";
    // Infinity and 0 mark the fan's own maximum and minimum, so they are shown as words; a point
    // of 3000 at 70 reads "70°C→3000".
    std::string speed = std::isinf(point.rpm) ? "max" : point.rpm == 0 ? "min" : wholeNumber(point.rpm);
    text += wholeNumber(point.temperature) + "°C→" + speed;
  }
  return text;
}

void FanCard::load() {
  curveError.reset();
<<<<<<< HEAD
  rpm = wholeWithin(fan.target.value_or(fan.rpm), fan.min, fan.max);
=======
  modeShown = policyKnown;
  rpm = clampToFan(fan.target.value_or(fan.rpm), fan);
>>>>>>> h94
  if (const auto* fixed = policy.asFixed()) {
    mode = FanMode::fixed;
    // An infinite speed means the maximum; it is replaced by the fan's limit so that the draft
    // holds a number the slider can show.
    rpm = wholeWithin(std::isinf(fixed->rpm) ? fan.max : fixed->rpm, fan.min, fan.max);
  } else if (const auto* curve = policy.asCurve()) {
    mode = FanMode::curve;
    sensor = curve->sensor;
    preset = CurvePreset::custom;
    for (CurvePreset candidate : {CurvePreset::quiet, CurvePreset::balanced, CurvePreset::performance}) {
      // A preset is recognised by its points alone. The sensor is kept apart, so a quiet curve on
      // another sensor still shows as Quiet.
      if (presetCurve(candidate)->points == curve->points) {
        preset = candidate;
        break;
      }
    }
    // Written for a custom curve only, so text typed earlier survives loading a preset.
    if (preset == CurvePreset::custom) customCurve = curve->pointsText();
  } else {
    mode = FanMode::automatic;
  }
}

void FanCard::choose(FanMode picked) {
  mode = picked;
  // A pick by the user counts as a shown mode, which lets applyCurrent() proceed.
  modeShown = true;
}

void FanCard::applyCurrent(const std::function<void(const FanPolicy&)>& apply) {
  curveError.reset();
  // With no mode shown there is nothing the user chose, and applying the draft would replace the
  // policy with a mode never seen on the card.
  if (!modeShown) return;
  switch (mode) {
    case FanMode::automatic:
      apply(FanPolicy::automatic());
      return;
    case FanMode::fixed:
      apply(FanPolicy::fixed(rpm));
      return;
    case FanMode::curve:
      break;
  }
  std::vector<CurvePoint> points;
  if (const FanCurve* curve = presetCurve(preset)) {
    points = curve->points;
  } else {
    try {
      // Only the points are kept from this curve; the sensor given here is replaced by the chosen
      // one when the policy is built below.
      points = FanCurve::parsing(customCurve, CurveSensor::cpu).points;
    } catch (const FanControlError& error) {
      curveError = curveFault(error, customCurve);
      return;
    }
    // A temperature no sensor can read, as a minus typed by mistake gives.
    for (const CurvePoint& point : points) {
      if (point.temperature < absoluteZero) {
        curveError = tr("%1$@ °C is below absolute zero: curve temperatures are in °C (e.g. 50:min,70:3000,85:max).",
                        shortestNumberText(point.temperature));
        return;
      }
    }
    // Like the check above, this concerns typed curves only; presets skip both.
    if (points.size() > FanCurve::mostPoints) {
      curveError = tr("Too many curve points: a curve may have at most %1$@.", std::to_string(FanCurve::mostPoints));
      return;
    }
  }
  // Reached only once the points are accepted; each fault above returns before the callback, so
  // the active policy stays as it was.
  apply(FanPolicy::curve(FanCurve(std::move(points), sensor)));
}

void FanCard::editCustomCurve(std::string text) {
  customCurve = std::move(text);
  // The fault described the old text, so it goes with the first edit.
  curveError.reset();
}

double FanCard::sliderLower() const {
  return fan.min;
}

double FanCard::sliderUpper() const {
  // Keeps the slider at least 1 rpm wide: limits of 2000 and 2000 give 2000 to 2001. A NaN maximum
  // fails the comparison and also takes the minimum plus 1.
  return fan.max > fan.min + 1 ? fan.max : fan.min + 1;
}

double FanCard::sliderValue(double position) const {
  double lower = sliderLower(), upper = sliderUpper();
  if (std::isnan(position)) return wholeWithin(lower, lower, upper);
  // Steps count from the lower end, not from zero: with a step of 50 and a minimum of 1210,
  // position 1240 gives 1260. The clamp keeps the last step from passing the upper end.
  return wholeWithin(lower + std::round((position - lower) / sliderStep) * sliderStep, lower, upper);
}

bool FanCard::takeFan(const FanReading& reading) {
  // NaN never equals itself, so without this a limit that stays NaN would count as changed at
  // every reading.
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  const bool changed = !same(reading.min, fan.min) || !same(reading.max, fan.max);
  fan = reading;
  // Wider limits do not bring back a speed that narrower ones cut.
  if (changed) rpm = wholeWithin(rpm, fan.min, fan.max);
  return changed;
}

std::string FanCard::rpmText() const {
  return tr("%1$@ rpm", wholeNumber(rpm));
}

std::string FanCard::policyText() const {
  if (policy.isAuto()) return tr("Auto");
  if (const auto* fixed = policy.asFixed()) {
    if (std::isinf(fixed->rpm) && fixed->rpm > 0) return tr("Max");
    // The speed the helper runs it at: within the fan's limits as they are now, which can change
    // after the policy was set.
    const bool limitsKnown = std::isfinite(fan.max) && fan.max > 0;
    return tr("%1$@ rpm", fmt::sprintf("%.0f", limitsKnown ? boundedSpeed(fixed->rpm, fan.min, fan.max) : fixed->rpm));
  }
  // Relies on a policy being automatic, fixed or a curve: the first two have returned by now.
  const FanCurve& curve = *policy.asCurve();
  return tr("Curve") + " · " + curve.pointsText() + " (" + upper(rawValue(curve.sensor)) + ")";
}

std::string FanCard::statusText() const {
  // The order decides: a pending policy hides the other states, and the failsafe text comes before
  // the active one unless fullCooling() holds for the policy. A missing helper is mentioned only
  // when no policy is available.
  if (pending) return tr("Waiting for helper: %1$@", policyText());
  if (policyAvailable && failsafe && !FanPolicyEngine::fullCooling(policy, fan)) {
    if (policy.isAuto())
      return tr("On Auto (failsafe): %1$@ rpm; stays on Auto after the cool-down", wholeNumber(fan.rpm));
    return tr("On Auto (failsafe): %1$@ rpm; waiting for the cool-down: %2$@", wholeNumber(fan.rpm), policyText());
  }
  if (policyAvailable) return tr("Active: %1$@", policyText());
  if (helperMissing) return tr("Auto: no fan helper is installed");
  return tr("Active policy unavailable");
}

std::string FanCard::applyTitle() const {
  return applying ? tr("Applying…") : tr("Apply");
}

}  // namespace ostrel

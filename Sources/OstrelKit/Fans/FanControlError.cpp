/*
 * Builds the fan-control errors: each factory composes the full text for the user and keeps the
 * bare cause beside it as payload or fan index. The two prefixes serve both the factories and the
 * functions that recognise an error from its text alone, so a changed wording stays matched on
 * both sides.
 */
#include "OstrelKit/Fans/FanControlError.h"

#include <string_view>
#include <utility>

namespace ostrel {
namespace {

constexpr std::string_view refusedPrefix = "the fan helper refuses this program: ";
constexpr std::string_view unavailablePrefix = "helper unavailable: ";

}  // namespace

FanControlError::FanControlError(Kind kind, std::string payload, int fan, const std::string& text)
    : std::runtime_error(text), kind_(kind), payload_(std::move(payload)), fan_(fan) {}

FanControlError FanControlError::badCurve(std::string piece) {
  std::string text =
      "invalid curve point '" + piece + "' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)";
  return FanControlError(Kind::badCurve, std::move(piece), 0, text);
}

FanControlError FanControlError::repeatedTemperature(std::string curve, double temperature) {
  // The text and kind stay those of badCurve; the temperature is carried separately and does not
  // appear in the message.
  FanControlError error = badCurve(std::move(curve));
  error.repeated_ = temperature;
  return error;
}

FanControlError FanControlError::noSuchFan(int fan) {
  return FanControlError(Kind::noSuchFan, {}, fan, "no fan with id " + std::to_string(fan));
}

FanControlError FanControlError::helperUnavailable(std::string reason) {
  std::string text = std::string(unavailablePrefix) + reason + "\nInstall it on Ostrel's Fans page (Allow…)";
  return FanControlError(Kind::helperUnavailable, std::move(reason), 0, text);
}

FanControlError FanControlError::helper(std::string text) {
  // Copied first because the constructor takes the text by reference: passing the moved string for
  // both would leave it reading an emptied one.
  std::string shown = text;
  return FanControlError(Kind::helper, std::move(text), 0, shown);
}

FanControlError FanControlError::refused(std::string reason) {
  std::string text = std::string(refusedPrefix) + reason;
  return FanControlError(Kind::refused, std::move(reason), 0, text);
}

// Undoes refused(): the text made from reason "x" gives back "x", while a text without the prefix
// at its very start gives nothing.
std::optional<std::string> FanControlError::refusalIn(const std::string& text) {
  if (!text.starts_with(refusedPrefix)) return std::nullopt;
  return text.substr(refusedPrefix.size());
}

bool FanControlError::isHelperUnavailable(const std::string& text) {
  return text.starts_with(unavailablePrefix);
}

}  // namespace ostrel

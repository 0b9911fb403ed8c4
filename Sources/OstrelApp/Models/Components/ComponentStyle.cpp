/*
 * Works out the look of shared controls from plain inputs, with no state kept between calls.
 * Accessibility settings override the decorative choice: translucency gives way to solid colours,
 * borders get stronger and motion is dropped. For rings, ringColor builds on ringColorIndex, and
 * ringSweep limits the value to the same 0 to 1 range.
 */
#include "OstrelApp/Models/Components/ComponentStyle.h"

#include <algorithm>
#include <cmath>

namespace ostrel::ComponentStyle {

Glass glass(bool highlighted, bool reduceTransparency, bool increasedContrast) {
  Glass result;
  if (reduceTransparency || increasedContrast) {
    Rgba solid = highlighted ? Rgba{0.12, 0.14, 0.20} : Rgba{0.08, 0.10, 0.15};
    // Two equal stops make the gradient a flat, opaque face.
    result.face = {solid, solid};
  } else {
    result.face = highlighted ? Paint{Palette::whiteAt(0.16), Palette::whiteAt(0.08)}
                              : Paint{Palette::whiteAt(0.11), Palette::whiteAt(0.045)};
  }
  if (increasedContrast) {
    result.border = {Palette::whiteAt(0.65), Palette::whiteAt(0.65)};
    result.lineWidth = 2;
  } else {
    result.border = {Palette::whiteAt(highlighted ? 0.35 : 0.18), Palette::whiteAt(0.03)};
    result.lineWidth = 1;
  }
  return result;
}

double pillOpacity(bool enabled) {
  return enabled ? 1.0 : 0.45;
}

double pressedScale(bool pressed, bool reduceMotion, double pressedValue) {
  return (pressed && !reduceMotion) ? pressedValue : 1.0;
}

int animationMs(int durationMs, bool reduceMotion) {
  return reduceMotion ? 0 : durationMs;
}

RoundButtonLook roundButtonLook(double hover) {
  // NaN is caught before the clamp, which would pass it on into all three figures. A hover of 0.5
  // gives 8, 0.575 and 22.
  double t = std::isfinite(hover) ? std::clamp(hover, 0.0, 1.0) : 0.0;
  auto between = [t](double rest, double hovered) { return rest + (hovered - rest) * t; };
  return {between(10, 6), between(0.45, 0.7), between(18, 26)};
}

std::optional<std::size_t> ringColorIndex(std::optional<double> value, std::size_t colorCount) {
  if (colorCount == 0 || !value || !std::isfinite(*value)) return std::nullopt;
  double clamped = std::clamp(*value, 0.0, 1.0);
  auto band = static_cast<std::size_t>(std::floor(clamped * static_cast<double>(colorCount)));
  // With 4 colours, 0.6 falls in band 2, but 1.0 gives 4, one past the end, and is brought back to
  // 3.
  return std::min(band, colorCount - 1);
}

Rgba ringColor(std::optional<double> value, const std::vector<Rgba>& colors) {
  auto index = ringColorIndex(value, colors.size());
  return index ? colors[*index] : Palette::secondary;
}

double ringSweep(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return 0;
  // A full value sweeps three quarters of the circle, so 0.5 gives 0.375.
  return std::clamp(*value, 0.0, 1.0) * 0.75;
}

bool cardShowsCount(std::optional<long long> count) {
  return count && *count >= 1;
}

Tooltip tooltip(bool increasedContrast) {
  if (increasedContrast) return {Rgba{1, 1, 1}, Rgba{0, 0, 0}, Rgba{1, 1, 1}, 2};
  return {Rgba{1, 1, 1}, Rgba{0.173, 0.173, 0.180}, Rgba{1, 1, 1, 0.25}, 1};
}

}  // namespace ostrel::ComponentStyle

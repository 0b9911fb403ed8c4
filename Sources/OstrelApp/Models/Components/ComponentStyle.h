#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "Platform/Accessibility/DisplayOptions.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace ostrel {

// The decisions of the shared components, apart from their painting.
namespace ComponentStyle {

// A paint: a linear gradient from `from` to `to` (solid when equal).
struct Paint {
  Rgba from;
  Rgba to;
  bool solid() const { return from == to; }
  bool operator==(const Paint&) const = default;
};

// The glass panel: face (top-leading to bottom-trailing), outline (top to bottom) and its width.
// Reduce transparency or increased contrast make the face solid; increased contrast makes the
// outline solid white 0.65 and 2 wide. The shadow never changes.
struct Glass {
  Paint face;
  Paint border;
  double lineWidth = 1;
  bool operator==(const Glass&) const = default;
};
Glass glass(bool highlighted, bool reduceTransparency, bool increasedContrast);
inline Glass glass(bool highlighted, const DisplayOptions& display) {
  return glass(highlighted, display.reduceTransparency, display.increasedContrast);
}
inline constexpr Rgba glassShadow{0, 0, 0, 0.25};

// The window backdrop's three gradient stops and its glow (tint at 0.35, radius 10 to 420,
// centred at half the width and 22 % of the height).
inline constexpr std::array<Rgba, 3> backdropStops{Rgba{0.16, 0.10, 0.30}, Rgba{0.07, 0.10, 0.24},
                                                   Rgba{0.04, 0.13, 0.22}};

// The pill button: opacity by enabled, scale while pressed (none with reduce motion).
double pillOpacity(bool enabled);
double pressedScale(bool pressed, bool reduceMotion, double pressedValue);
// Scales of the pressed state: the pill button's and the pressable style's (cards, sidebar rows,
// the big round button).
inline constexpr double pillPressedScale = 0.96;
inline constexpr double pressablePressedScale = 0.95;
// Hover scales: the big round button grows to 1.03, a category card to 1.02; never with reduce motion.
inline constexpr double roundButtonHoverScale = 1.03;
inline constexpr double cardHoverScale = 1.02;
inline double hoverScale(bool hover, bool reduceMotion, double hoverValue) {
  return pressedScale(hover, reduceMotion, hoverValue);
}
// How long a change animates, in milliseconds: the given duration, or none with reduce motion.
int animationMs(int durationMs, bool reduceMotion);
// The press spring (response 0.25 s) and the hover eases (0.18 s round button, 0.15 s card).
inline constexpr int pressAnimationMs = 250;
inline constexpr int roundButtonHoverMs = 180;
inline constexpr int cardHoverMs = 150;
// Value changes ease in and out: the ring gauge's value over 0.6 s, the hero's progress over 0.4 s.
inline constexpr int ringValueMs = 600;
inline constexpr int heroProgressMs = 400;

// The big round button: a glow circle 150 across behind a disc 118 across with a 1.5 wide rim,
// the title in a frame 100 wide, and a shadow 8 down. Hovering sharpens the glow and deepens the
// shadow; `hover` runs from 0 (not hovered) to 1 (hovered) so the look can follow the hover ease.
inline constexpr double roundButtonGlowDiameter = 150;
inline constexpr double roundButtonDiscDiameter = 118;
inline constexpr double roundButtonRimWidth = 1.5;
inline constexpr double roundButtonTitleWidth = 100;
inline constexpr double roundButtonShadowOffset = 8;
struct RoundButtonLook {
  double glowBlur;       // the glow circle's blur radius: 10, 6 while hovered
  double shadowOpacity;  // the shadow's colour opacity: 0.45, 0.7 while hovered
  double shadowBlur;     // the shadow's blur radius: 18, 26 while hovered
  bool operator==(const RoundButtonLook&) const = default;
};
RoundButtonLook roundButtonLook(double hover);

// The ring gauge's colour band: min(n−1, floor(clamp(value, 0, 1) × n)); nothing (the secondary
// colour) when there are no colours or the value is absent or not finite.
std::optional<std::size_t> ringColorIndex(std::optional<double> value, std::size_t colorCount);
Rgba ringColor(std::optional<double> value, const std::vector<Rgba>& colors);
// The share of the 270° track the value arc covers: clamp(value, 0, 1) × 0.75 of the circle.
double ringSweep(std::optional<double> value);

// The category card shows its count only when present and at least 1, else a check mark.
bool cardShowsCount(std::optional<long long> count);

// Every tooltip's colours, text and base from this one palette whatever the desktop's theme is
// (light or dark: a theme's own text colour over Qt's pale yellow base is unreadable): white on
// the windows' dark grey with a faint outline, or with increased contrast white on black with a
// white outline twice as wide.
struct Tooltip {
  Rgba text;
  Rgba base;
  Rgba border;
  int borderWidth = 1;
  bool operator==(const Tooltip&) const = default;
};
Tooltip tooltip(bool increasedContrast);

}  // namespace ComponentStyle
}  // namespace ostrel

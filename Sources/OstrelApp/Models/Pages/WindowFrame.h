#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The main window's frame: whether a saved one may be restored on the current screens, and the
// text it is saved as ("x y width height", y growing downwards as on this desktop).
namespace WindowFrame {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

inline constexpr const char* autosaveName = "OstrelMain";

// Finite, at least 800 × 580, no larger than the union of the screens, overlapping one screen by
// at least 320 × 160 with its 28-point title strip overlapping that screen by at least 200 × 20.
bool usable(const Rect& frame, const std::vector<Rect>& screens);

std::string text(const Rect& frame);
std::optional<Rect> parse(const std::string& text);

}  // namespace WindowFrame
}  // namespace ostrel

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The main window's frame: where it opens on the current screens, and the text it is saved as
// ("x y width height" of the window's inside, without the window manager's frame, y growing
// downwards as on this desktop).
namespace WindowFrame {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// What the window manager draws around the window: its title bar above, its borders.
struct Decoration {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Decoration&) const = default;
};

inline constexpr const char* autosaveName = "OstrelMain";

// The size the window opens at where the screen has room for it.
inline constexpr double preferredWidth = 1100, preferredHeight = 740;
// The smallest the window gets: an 800 × 600 screen with a panel and a title bar holds it whole.
inline constexpr double minimumWidth = 780, minimumHeight = 520;
// The frame assumed before the window manager has said what it draws: a title bar of up to 32
// points and thin borders.
inline constexpr Decoration assumedDecoration{4, 32, 4, 4};

// Where the window opens, given the free area of each screen (what panels and docks leave) and
// the screen it opens on (an index into `freeAreas`; the first when out of range), the frame saved
// when it last closed, and the window manager's frame around it. The saved frame is used as it
// is when it is finite, at least the minimum size, and it and its frame lie wholly inside one
// free area. Otherwise the window takes the preferred size, made smaller to fit the free area of
// its screen with its frame (never larger than it, even below the minimum size on a screen too
// small for that), centred there with its title bar inside. Whole points. Without any free area
// (no screen known) the preferred size at the origin.
Rect opening(const std::vector<Rect>& freeAreas, const std::optional<Rect>& saved, const Decoration& decoration,
             std::size_t screen = 0);

// Whether `frame` with `decoration` drawn around it lies wholly inside one of the free areas.
bool fits(const Rect& frame, const Decoration& decoration, const std::vector<Rect>& freeAreas);

// Where a sheet `width` × `height` opens over its window `over` (the window's inside): centred on
// it, moved as little as needed to lie with `decoration` drawn around it inside `freeArea` (the
// free area of the window's screen); taller than the area, its title bar stays inside. The
// sheet's top-left corner, in whole points.
std::pair<double, double> sheet(double width, double height, const Rect& over, const Rect& freeArea,
                                const Decoration& decoration);

std::string text(const Rect& frame);
std::optional<Rect> parse(const std::string& text);

}  // namespace WindowFrame
}  // namespace ostrel

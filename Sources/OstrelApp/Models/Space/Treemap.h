#pragma once

#include "CleanKit/Space/SpaceTree.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <cstddef>
#include <vector>

// The treemap of one folder's children: the squarified layout as a pure function, and what each
// tile shows. The treemap view only paints what these give.
namespace ostrel::Treemap {

// A rectangle in the view's own coordinates: origin top-left, y downwards, in points.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// At most this many children are laid out and drawn.
inline constexpr std::size_t maxTiles = 60;

// One rectangle per value, in the order of the values, tiling a share of `area`: the values' sum
// over max(total, sum), at least 5 % and at most all of it, taken off the longer side. Each
// rectangle's area is proportional to its value; rows are filled greedily, in the given order,
// while the worst aspect ratio of the row does not grow (ties join). Negative values count as
// 0. Nothing to lay out (an empty area, or values that are all 0) gives zero rectangles at the
// origin, never a division by zero; a value of 0 among others gets a rectangle of no area.
std::vector<Rect> squarify(const std::vector<double>& values, const Rect& area, double total);

// The view's layout of a folder: its first 60 children, each counted as at least 1 byte, against
// the folder's size (at least 1), in an area of the given size.
std::vector<Rect> layout(const std::vector<SpaceEntry>& entries, std::int64_t parentBytes, double width,
                         double height);

// A tile's fill: red at 55 % when picked; else a folder steps through six hues from cyan to blue
// and three brightnesses by its index, and a file is a muted grey-blue.
Rgba tileColor(const SpaceEntry& entry, std::size_t index, bool picked);
// Converts hue, saturation and brightness (each 0 to 1) to an opaque colour.
Rgba hsb(double hue, double saturation, double brightness);
// The tile is inset by 1 point on every side (never below 0 wide or high).
Rect tileShape(const Rect& rect);
// Only a tile wider than 54 points and taller than 28 points carries its name and size.
bool showsLabel(const Rect& rect);

}  // namespace ostrel::Treemap

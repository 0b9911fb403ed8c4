/*
 * Divides a rectangle into tiles whose areas follow a folder's entry sizes, and works out how a
 * tile is coloured, inset and labelled. layout turns entries into plain numbers and hands them to
 * squarify, which scales them to areas and grows a row for as long as worst does not rise. place
 * then writes that row into the result by index and shrinks the remaining space, so the next row
 * depends on the one placed before it. Nothing is kept between calls.
 */
#include "OstrelApp/Models/Space/Treemap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::Treemap {
namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();

// The largest aspect ratio a tile of the row would get against a side of this length; a row
// with nothing in it, or with a tile of no area, is infinitely bad.
double worst(const std::vector<double>& row, double side) {
  double sum = 0;
  double largest = 0;
  double smallest = infinite;
  for (const double area : row) {
    sum += area;
    largest = std::max(largest, area);
    smallest = std::min(smallest, area);
  }
  // This also keeps the divisions below away from zero. Infinity compares equal to itself, so a
  // row that already scores infinity accepts the next value in squarify.
  if (sum <= 0 || smallest <= 0 || side <= 0) return infinite;
  const double side2 = side * side;
  // The first term is the worst ratio of the largest tile, the second that of the smallest. With
  // side 4 and areas 6 and 2 the row is 8 / 4 = 2 thick and the tiles are 3 and 1 long, giving
  // max(96 / 64, 64 / 32) = 2.
  return std::max(side2 * largest / (sum * sum), (sum * sum) / (side2 * smallest));
}

// Lays the row along the shorter side of what remains (a column at the left of a wide or square
// space, a strip along the top of a tall one) and takes it off the remaining space.
void place(const std::vector<std::size_t>& row, const std::vector<double>& areas, Rect& remaining,
           std::vector<Rect>& out) {
  double sum = 0;
  for (const std::size_t index : row) sum += areas[index];
  const bool column = remaining.height <= remaining.width;
  const double across = column ? remaining.height : remaining.width;
  // The whole row shares one thickness, so its tiles exactly fill the shorter side. A row without
  // area gets thickness 0 and takes nothing off the remaining space.
  const double thickness = sum > 0 && across > 0 ? sum / across : 0;
  double along = column ? remaining.y : remaining.x;
  for (const std::size_t index : row) {
    const double length = thickness > 0 ? areas[index] / thickness : 0;
    out[index] =
        column ? Rect{remaining.x, along, thickness, length} : Rect{along, remaining.y, length, thickness};
    along += length;
  }
  if (column) {
    remaining.x += thickness;
    // Rounding can make the last row slightly thicker than what is left; the clamp keeps the width
    // from going negative.
    remaining.width = std::max(remaining.width - thickness, 0.0);
  } else {
    remaining.y += thickness;
    remaining.height = std::max(remaining.height - thickness, 0.0);
  }
}

}  // namespace

std::vector<Rect> squarify(const std::vector<double>& values, const Rect& area, double total) {
  if (values.empty()) return {};
  std::vector<Rect> out(values.size());
  double sum = 0;
  for (const double value : values) sum += std::max(value, 0.0);
  // Written as !(sum > 0) so that a NaN sum is refused too. The rectangles in out are still all
  // zero here.
  if (area.width <= 0 || area.height <= 0 || !(sum > 0) || !std::isfinite(sum)) return out;

  // Values of 30 against a total of 40 fill 0.75 of the longer side. A total below the sum counts
  // as the sum and fills everything.
  const double fraction = std::clamp(sum / std::max(total, sum), 0.05, 1.0);
  Rect remaining = area;
  if (remaining.height > remaining.width)
    remaining.height *= fraction;
  else
    remaining.width *= fraction;
  // Area per unit of value: a 100 by 60 space cut to 75 by 60 holds 4500, so values summing to 30
  // get 150 each per unit.
  const double scale = remaining.width * remaining.height / sum;
  std::vector<double> areas;
  areas.reserve(values.size());
  for (const double value : values) areas.push_back(std::max(value, 0.0) * scale);

  std::vector<std::size_t> row;
  std::vector<double> rowAreas;
  std::size_t next = 0;
  while (next < areas.size()) {
    // The same length that place lays the row along, so the ratios judged here are those the tiles
    // get.
    const double side = remaining.height < remaining.width ? remaining.height : remaining.width;
    // An empty row takes the next value untested. Every pass therefore either advances next or
    // places a row that is not empty, which is what ends the loop.
    if (row.empty()) {
      row.push_back(next);
      rowAreas.push_back(areas[next]);
      ++next;
      continue;
    }
    std::vector<double> grown = rowAreas;
    grown.push_back(areas[next]);
    if (worst(grown, side) <= worst(rowAreas, side)) {
      row.push_back(next);
      rowAreas = std::move(grown);
      ++next;
    } else {
      // next stays where it is: the refused value opens the following row, measured against the
      // new remaining space.
      place(row, areas, remaining, out);
      row.clear();
      rowAreas.clear();
    }
  }
  // The loop ends with its last row still open; without this its tiles would stay zero rectangles.
  if (!row.empty()) place(row, areas, remaining, out);
  return out;
}

std::vector<Rect> layout(const std::vector<SpaceEntry>& entries, std::int64_t parentBytes, double width,
                         double height) {
  std::vector<double> values;
  // Rectangle i belongs to entries[i], since the order is kept. Entries past maxTiles add nothing
  // to the sum, so where parentBytes includes them their share of the space stays blank.
  for (std::size_t i = 0; i < entries.size() && i < maxTiles; ++i)
    values.push_back(static_cast<double>(std::max<std::int64_t>(entries[i].bytes, 1)));
  return squarify(values, Rect{0, 0, width, height},
                  static_cast<double>(std::max<std::int64_t>(parentBytes, 1)));
}

Rgba hsb(double hue, double saturation, double brightness) {
  const double h = (hue - std::floor(hue)) * 6.0;
  // For a tiny negative hue the subtraction above can round to exactly 1, making h 6; the
  // remainder brings that back to sector 0.
  const int sector = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const double p = brightness * (1 - saturation);
  const double q = brightness * (1 - saturation * f);
  const double t = brightness * (1 - saturation * (1 - f));
  switch (sector) {
    case 0:
      return {brightness, t, p, 1};
    case 1:
      return {q, brightness, p, 1};
    case 2:
      return {p, brightness, t, 1};
    case 3:
      return {p, q, brightness, 1};
    case 4:
      return {t, p, brightness, 1};
    default:
      return {brightness, p, q, 1};
  }
}

Rgba tileColor(const SpaceEntry& entry, std::size_t index, bool picked) {
  if (picked) return Palette::red.withAlpha(0.55);
  // Brightness runs 0.55, 0.49, 0.43 and repeats. Folder hues run from 0.5 to 0.675 in steps of
  // 0.035, so index 4 gets hue 0.64 at brightness 0.49, and index 6 looks like index 0.
  const double brightness = 0.55 - 0.06 * static_cast<double>(index % 3);
  if (entry.isDir) return hsb(0.5 + 0.035 * static_cast<double>(index % 6), 0.55, brightness);
  return hsb(0.62, 0.2, brightness);
}

Rect tileShape(const Rect& rect) {
  return {rect.x + 1, rect.y + 1, std::max(rect.width - 2, 0.0), std::max(rect.height - 2, 0.0)};
}

bool showsLabel(const Rect& rect) {
  return rect.width > 54 && rect.height > 28;
}

}  // namespace ostrel::Treemap

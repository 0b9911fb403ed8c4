#include "OstrelApp/Models/Pages/WindowFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ostrel::WindowFrame {
namespace {

bool finite(const Rect& rect) {
  for (double v : {rect.x, rect.y, rect.width, rect.height, rect.x + rect.width, rect.y + rect.height})
    if (!std::isfinite(v)) return false;
  return true;
}

// Whether `frame` with `decoration` around it lies wholly inside `area`.
bool inside(const Rect& frame, const Decoration& decoration, const Rect& area) {
  return frame.x - decoration.left >= area.x && frame.y - decoration.top >= area.y &&
         frame.x + frame.width + decoration.right <= area.x + area.width &&
         frame.y + frame.height + decoration.bottom <= area.y + area.height;
}

}  // namespace

Rect opening(const std::vector<Rect>& freeAreas, const std::optional<Rect>& saved, const Decoration& decoration,
             std::size_t screen) {
  if (saved && saved->width >= minimumWidth && saved->height >= minimumHeight && fits(*saved, decoration, freeAreas))
    return {std::round(saved->x), std::round(saved->y), std::floor(saved->width), std::floor(saved->height)};
  if (freeAreas.empty() || !finite(freeAreas[screen < freeAreas.size() ? screen : 0]))
    return {0, 0, preferredWidth, preferredHeight};
  const Rect& area = freeAreas[screen < freeAreas.size() ? screen : 0];
  // The room inside the area once the frame is drawn; at least a point, so that a window exists.
  const double roomWidth = std::max(1.0, std::floor(area.width - decoration.left - decoration.right));
  const double roomHeight = std::max(1.0, std::floor(area.height - decoration.top - decoration.bottom));
  const double width = std::min(preferredWidth, roomWidth), height = std::min(preferredHeight, roomHeight);
  // The frame is centred; on an area too small for it, its top-left corner (the title bar) stays in.
  const double x = area.x + decoration.left + std::floor((roomWidth - width) / 2);
  const double y = area.y + decoration.top + std::floor((roomHeight - height) / 2);
  return {x, y, width, height};
}

bool fits(const Rect& frame, const Decoration& decoration, const std::vector<Rect>& freeAreas) {
  if (!finite(frame)) return false;
  return std::any_of(freeAreas.begin(), freeAreas.end(),
                     [&](const Rect& area) { return finite(area) && inside(frame, decoration, area); });
}

std::pair<double, double> sheet(double width, double height, const Rect& over, const Rect& freeArea,
                                const Decoration& decoration) {
  double x = std::floor(over.x + (over.width - width) / 2), y = std::floor(over.y + (over.height - height) / 2);
  if (!finite(freeArea) || !finite(over)) return {x, y};
  // The far edges first, so that a sheet larger than the area keeps its top-left corner (its title
  // bar) inside.
  x = std::min(x, freeArea.x + freeArea.width - decoration.right - width);
  y = std::min(y, freeArea.y + freeArea.height - decoration.bottom - height);
  x = std::max(x, freeArea.x + decoration.left);
  y = std::max(y, freeArea.y + decoration.top);
  return {std::round(x), std::round(y)};
}

std::string text(const Rect& frame) {
  return fmt::format("{} {} {} {}", frame.x, frame.y, frame.width, frame.height);
}

std::optional<Rect> parse(const std::string& value) {
  std::istringstream in(value);
  Rect frame;
  if (!(in >> frame.x >> frame.y >> frame.width >> frame.height)) return std::nullopt;
  std::string rest;
  if (in >> rest) return std::nullopt;
  return frame;
}

}  // namespace ostrel::WindowFrame

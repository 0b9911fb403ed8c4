#include "OstrelApp/Models/Pages/FreeArea.h"

#include <algorithm>
#include <cmath>

namespace ostrel::FreeArea {
namespace {

// Whether the stretch [start, end) meets [from, to).
bool meets(double start, double end, double from, double to) {
  return start < to && from < end;
}

}  // namespace

std::optional<Strut> Strut::read(const std::vector<std::uint32_t>& partial, const std::vector<std::uint32_t>& whole,
                                 double width, double height) {
  Strut strut;
  if (partial.size() >= 12) {
    strut = {double(partial[0]), double(partial[1]), double(partial[2]),  double(partial[3]),
             double(partial[4]), double(partial[5]), double(partial[6]),  double(partial[7]),
             double(partial[8]), double(partial[9]), double(partial[10]), double(partial[11])};
  } else if (whole.size() >= 4) {
    strut = {double(whole[0]), double(whole[1]), double(whole[2]), double(whole[3]), 0, height - 1, 0, height - 1,
             0, width - 1, 0, width - 1};
  } else {
    return std::nullopt;
  }
  if (strut.left <= 0 && strut.right <= 0 && strut.top <= 0 && strut.bottom <= 0) return std::nullopt;
  return strut;
}

Rect of(const Rect& monitor, double width, double height, const std::vector<Strut>& struts) {
  const double mLeft = monitor.x, mTop = monitor.y, mRight = monitor.x + monitor.width,
               mBottom = monitor.y + monitor.height;
  double left = mLeft, top = mTop, right = mRight, bottom = mBottom;
  for (const Strut& s : struts) {
    // Each side keeps [edge, edge + reach) across the desktop, along its stretch of the edge; it
    // cuts the monitor when it reaches into it and leaves some of it.
    if (s.left > 0 && s.left > mLeft && s.left < mRight && meets(s.leftStartY, s.leftEndY + 1, mTop, mBottom))
      left = std::max(left, s.left);
    if (const double edge = width - s.right;
        s.right > 0 && edge < mRight && edge > mLeft && meets(s.rightStartY, s.rightEndY + 1, mTop, mBottom))
      right = std::min(right, edge);
    if (s.top > 0 && s.top > mTop && s.top < mBottom && meets(s.topStartX, s.topEndX + 1, mLeft, mRight))
      top = std::max(top, s.top);
    if (const double edge = height - s.bottom;
        s.bottom > 0 && edge < mBottom && edge > mTop && meets(s.bottomStartX, s.bottomEndX + 1, mLeft, mRight))
      bottom = std::min(bottom, edge);
  }
  // Panels on opposite sides that together leave nothing: the monitor as it is.
  if (left >= right || top >= bottom) return monitor;
  return {left, top, right - left, bottom - top};
}

Rect scaled(const Rect& pixels, double originX, double originY, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // A hair of slack, so that an exact division is not pushed a point inwards by rounding.
  constexpr double slack = 1e-6;
  const double left = std::ceil(originX + (pixels.x - originX) / scale - slack);
  const double top = std::ceil(originY + (pixels.y - originY) / scale - slack);
  const double right = std::floor(originX + (pixels.x + pixels.width - originX) / scale + slack);
  const double bottom = std::floor(originY + (pixels.y + pixels.height - originY) / scale + slack);
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

Rect overlap(const Rect& inner, const Rect& outer) {
  const double left = std::max(inner.x, outer.x), top = std::max(inner.y, outer.y);
  const double right = std::min(inner.x + inner.width, outer.x + outer.width);
  const double bottom = std::min(inner.y + inner.height, outer.y + outer.height);
  if (right <= left || bottom <= top) return {inner.x, inner.y, 0, 0};
  return {left, top, right - left, bottom - top};
}

}  // namespace ostrel::FreeArea

#include "OstrelApp/Models/Pages/WindowFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ostrel::WindowFrame {
namespace {

Rect intersection(const Rect& a, const Rect& b) {
  double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace

bool usable(const Rect& frame, const std::vector<Rect>& screens) {
  for (double v :
       {frame.x, frame.y, frame.width, frame.height, frame.x + frame.width, frame.y + frame.height}) {
    if (!std::isfinite(v)) return false;
  }
  if (frame.width < 800 || frame.height < 580) return false;
  if (screens.empty()) return false;
  double left = screens[0].x, top = screens[0].y, right = left + screens[0].width,
         bottom = top + screens[0].height;
  for (const auto& screen : screens) {
    left = std::min(left, screen.x);
    top = std::min(top, screen.y);
    right = std::max(right, screen.x + screen.width);
    bottom = std::max(bottom, screen.y + screen.height);
  }
  if (frame.width > right - left || frame.height > bottom - top) return false;
  Rect titleStrip{frame.x, frame.y, frame.width, 28};  // the top strip (y grows downwards here)
  for (const auto& screen : screens) {
    Rect body = intersection(frame, screen);
    Rect strip = intersection(titleStrip, screen);
    if (body.width >= 320 && body.height >= 160 && strip.width >= 200 && strip.height >= 20) return true;
  }
  return false;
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

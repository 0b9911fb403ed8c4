/*
 * Works out how much of a monitor is free, and which screen a point belongs to. Qt's available
 * area is the answer unless it equals the whole monitor and the X desktop is available; then the
 * struts are taken off in X pixels and the result is scaled back to Qt's coordinates.
 */
#include "OstrelApp/Widgets/Support/ScreenAreas.h"

#include "OstrelApp/Models/Pages/FreeArea.h"
#include "OstrelApp/Widgets/Support/XDesktop.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <vector>

namespace ostrel::ScreenAreas {
namespace {

FreeArea::Rect rectOf(const QRect& rect) {
  return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

QRect qRectOf(const FreeArea::Rect& rect) {
  return {int(std::lround(rect.x)), int(std::lround(rect.y)), int(std::lround(rect.width)),
          int(std::lround(rect.height))};
}

}  // namespace

QRect freeArea(const QScreen& screen) {
  const QRect whole = screen.geometry(), available = screen.availableGeometry();
  if (available != whole || !XDesktop::available()) return available;
  // Qt keeps a monitor's top-left corner where the X server has it and scales the rest.
  const double scale = screen.devicePixelRatio();
  // Only the size is scaled: a 1280 by 720 monitor at x 1920 with ratio 1.5 becomes 1920 by 1080,
  // still at x 1920.
  const FreeArea::Rect monitor{double(whole.x()), double(whole.y()), std::round(whole.width() * scale),
                               std::round(whole.height() * scale)};
  const auto [width, height] = XDesktop::rootSize();
  std::vector<FreeArea::Strut> struts;
  for (const XDesktop::StrutProperties& properties : XDesktop::struts())
    if (auto strut = FreeArea::Strut::read(properties.partial, properties.whole, width, height))
      struts.push_back(*strut);
  const FreeArea::Rect free =
      FreeArea::scaled(FreeArea::of(monitor, width, height, struts), monitor.x, monitor.y, scale);
  return qRectOf(FreeArea::overlap(free, rectOf(whole)));
}

// No point and a point on no screen both end at the primary screen.
QScreen* screenAt(const std::optional<QPoint>& point) {
  QScreen* screen = point ? QGuiApplication::screenAt(*point) : nullptr;
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace ostrel::ScreenAreas

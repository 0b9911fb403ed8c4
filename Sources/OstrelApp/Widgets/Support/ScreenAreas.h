#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

class QScreen;

namespace ostrel {

// The screens' free areas in Qt's coordinates: what the desktop's panels leave of each monitor.
namespace ScreenAreas {

// The free area of `screen`. Qt's own where it leaves out the panels; where it reports the whole
// monitor as free (Qt on X does once there are two monitors, from the desktop's one work area),
// the monitor less the panels' struts, read from the X server (FreeArea).
QRect freeArea(const QScreen& screen);

// The screen a point lies on, else the primary screen (none only without any screen).
QScreen* screenAt(const std::optional<QPoint>& point);

}  // namespace ScreenAreas
}  // namespace ostrel

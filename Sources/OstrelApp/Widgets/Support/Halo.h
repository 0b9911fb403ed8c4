#pragma once

#include <QRectF>

#include <functional>

class QPainter;
class QWidget;

namespace ostrel {

// Drawings that reach past their widget's edges: a panel's drop shadow, a gauge's glow, a tile's
// shadow. A widget can only paint inside itself, so it casts its halo and the nearest ancestor
// that hosts halos paints it, after its own painting and before its children's: the halo lies
// under the widget and under its later siblings, as a shadow should.
namespace Halo {

// What a halo covers and how it is drawn, both in the caster's coordinates.
struct Drawing {
  std::function<QRectF()> bounds;
  std::function<void(QPainter&)> paint;
};

// `caster` casts `drawing` from now on (replacing an earlier one). The host repaints the halo's
// area when the caster moves, resizes, shows or hides.
void cast(QWidget& caster, Drawing drawing);
// The caster's halo changed (a new colour, a new value): its host paints it again.
void changed(QWidget& caster);
// `host` paints the halos of the casters below it that have no nearer host. A window page's
// scrolling column and every scrolling page's content (so halos scroll and are cut with what casts
// them), the main view and the glass panels host.
void host(QWidget& host);
// The host that paints the caster's halo: its nearest hosting ancestor (nothing when it has none).
QWidget* hostOf(const QWidget& caster);

}  // namespace Halo
}  // namespace ostrel

/*
 * Draws the tile inside its fixed square and hands Halo two callbacks for the shadow, which
 * reaches past that square. Both read the widget's size and colour when called, so set() only has
 * to report a change.
 */
#include "OstrelApp/Widgets/Components/IconTile.h"

#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

namespace ostrel {

IconTile::IconTile(std::string symbol, Rgba color, int size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color) {
  setFixedSize(size, size);
  Halo::cast(*this, {[this] { return QRectF(rect()).marginsAdded(Paint::iconTileShadowReach(width())); },
                     [this](QPainter& painter) { Paint::iconTileShadow(painter, QRectF(rect()), color_); }});
}

void IconTile::set(std::string symbol, Rgba color) {
  if (symbol == symbol_ && color == color_) return;
  symbol_ = std::move(symbol);
  // Compared before color_ is overwritten; a new symbol alone leaves the shadow as it is.
  bool shade = !(color == color_);
  color_ = color;
  update();
  if (shade) Halo::changed(*this);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::iconTile(painter, QRectF(rect()), symbol_, color_);
}

}  // namespace ostrel

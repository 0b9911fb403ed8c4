#include "OstrelApp/Widgets/Components/IconTile.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

namespace ostrel {

IconTile::IconTile(std::string symbol, Rgba color, int size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color) {
  setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::iconTile(painter, QRectF(rect()), symbol_, color_);
}

}  // namespace ostrel

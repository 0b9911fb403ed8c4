#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

namespace ostrel {

GlassPanel::GlassPanel(qreal radius, bool highlighted, QWidget* parent)
    : QWidget(parent), radius_(radius), highlighted_(highlighted) {}

void GlassPanel::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  update();
}

void GlassPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::glass(painter, QRectF(rect()), radius_, ComponentStyle::glass(highlighted_, DisplaySettings::current()), false);
}

}  // namespace ostrel

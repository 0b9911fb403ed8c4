#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

namespace ostrel {

void castGlassShadow(QWidget& widget, qreal radius) {
  Halo::cast(widget, {[&widget] { return QRectF(widget.rect()).marginsAdded(Paint::glassShadowReach()); },
                      [&widget, radius](QPainter& painter) {
                        Paint::glassShadow(painter, QRectF(widget.rect()), radius);
                      }});
}

GlassPanel::GlassPanel(qreal radius, bool highlighted, QWidget* parent)
    : QWidget(parent), radius_(radius), highlighted_(highlighted) {
  castGlassShadow(*this, radius_);
  Halo::host(*this);
}

void GlassPanel::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  update();
}

void GlassPanel::setFocusRing(bool shown) {
  if (shown == focusRing_) return;
  focusRing_ = shown;
  update();
}

void GlassPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::glass(painter, QRectF(rect()), radius_,
               ComponentStyle::glass(highlighted_, DisplaySettings::current()));
  if (focusRing_) Paint::focusRing(painter, QRectF(rect()), radius_);
}

}  // namespace ostrel

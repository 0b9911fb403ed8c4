/*
 * Paints a glass card that works as a button and shrinks while pressed. The press animation
 * reports its changes to followScale(), which keeps a graphics effect on the widget while the
 * scale is away from 1 or still moving; that effect redraws the card and its children from a
 * picture.
 */
#include "OstrelApp/Widgets/Components/GlassButton.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QGraphicsEffect>
#include <QLayout>
#include <QPainter>

namespace ostrel {

// Draws a widget and its children scaled about its centre. It is set only while the scale is not
// 1, so that a card at rest is drawn directly.
class ScaledDrawing : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;
  void setScale(qreal scale) {
    scale_ = scale;
    update();
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    // The pixmap's size is in device pixels, the area in logical ones: 400 pixels at ratio 2 cover
    // 200.
    QRectF area(offset, QSizeF(pixmap.size()) / pixmap.devicePixelRatio());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling about the centre keeps it in place: at 0.95 a card 200 wide is drawn 190 wide, 5 in
    // from each side.
    painter->translate(area.center());
    painter->scale(scale_, scale_);
    painter->translate(-area.center());
    painter->drawPixmap(area.topLeft(), pixmap);
    painter->restore();
  }

 private:
  qreal scale_ = 1;
};

GlassButton::GlassButton(qreal radius, QWidget* parent) : QAbstractButton(parent), radius_(radius) {
  setCursor(Qt::PointingHandCursor);
  // Reached by the keyboard; a click does not leave the focus ring on it.
  setFocusPolicy(Qt::TabFocus);
  castGlassShadow(*this, radius_);
  Halo::host(*this);
  pressScale_ = pressFeedback(*this, ComponentStyle::pressablePressedScale);
  pressScale_->onChange([this] { followScale(); });
}

double GlassButton::drawnScale() const {
  return pressScale_->value();
}

void GlassButton::followScale() {
  double scale = pressScale_->value();
  // Both tests are needed: an animation may pass through 1 while still moving, and the effect
  // stays until it rests.
  if (scale == 1.0 && !pressScale_->animating()) {
    if (effect_) setGraphicsEffect(nullptr);  // deletes it
    // Cleared too, so that the next press makes a new effect.
    effect_ = nullptr;
    return;
  }
  if (!effect_) {
    effect_ = new ScaledDrawing(this);
    setGraphicsEffect(effect_);
  }
  effect_->setScale(scale);
}

QSize GlassButton::sizeHint() const {
  return layout() ? layout()->sizeHint() : QSize(100, 40);
}

QSize GlassButton::minimumSizeHint() const {
  return layout() ? layout()->minimumSize() : QSize(10, 10);
}

void GlassButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::glass(painter, QRectF(rect()), radius_, ComponentStyle::glass(false, DisplaySettings::current()));
  // Drawn after the glass, so that the ring lies on top.
  if (FocusRing::shown(*this)) Paint::focusRing(painter, QRectF(rect()), radius_);
}

}  // namespace ostrel

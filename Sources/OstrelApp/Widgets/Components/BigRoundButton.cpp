#include "OstrelApp/Widgets/Components/BigRoundButton.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

namespace ostrel {

namespace {
// Room for the deepest shadow (blur 26, 8 down) around the glow circle at the hover scale.
constexpr int side = 200;
}  // namespace

BigRoundButton::BigRoundButton(const QString& title, Rgba color, bool busy, QWidget* parent)
    : PressableButton(ComponentStyle::roundButtonHoverScale, ComponentStyle::roundButtonHoverMs, parent),
      color_(color),
      busy_(busy) {
  setText(title);
  setFixedSize(side, side);
  setEnabled(!busy);
  look_ = new AnimatedValue(0, this);
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(1000);
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    turn_ = value.toDouble();
    update();
  });
}

void BigRoundButton::showEvent(QShowEvent*) {
  if (busy_ && !motionStill()) spin_.start();
}

void BigRoundButton::hideEvent(QHideEvent*) {
  spin_.stop();
}

double BigRoundButton::hoverLook() const {
  return look_->value();
}

void BigRoundButton::enterEvent(QEnterEvent* event) {
  PressableButton::enterEvent(event);
  followLook();
}

void BigRoundButton::leaveEvent(QEvent* event) {
  PressableButton::leaveEvent(event);
  followLook();
}

// The glow and the shadow ease with the hover like the scale does, but they are no motion: with
// reduce motion they change at once rather than not at all.
void BigRoundButton::followLook() {
  look_->moveTo(hovered() ? 1 : 0, ComponentStyle::animationMs(ComponentStyle::roundButtonHoverMs, motionStill()),
                QEasingCurve::OutCubic);
}

void BigRoundButton::paintEvent(QPaintEvent*) {
  // ComponentStyle has a Paint of its own: the painting helpers are named in full below.
  using namespace ComponentStyle;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal scale = drawnScale();
  painter.translate(QRectF(rect()).center());
  painter.scale(scale, scale);
  auto look = roundButtonLook(look_->value());
  qreal glowRadius = roundButtonGlowDiameter / 2;
  qreal radius = roundButtonDiscDiameter / 2;

  // The shadow of the whole stack: the disc's, and the faint one of the glow around it.
  QPointF shadowCentre(0, roundButtonShadowOffset);
  ostrel::Paint::softCircle(painter, shadowCentre, glowRadius, look.shadowBlur,
                            ostrel::Paint::color(color_.withAlpha(0.18 * look.shadowOpacity)));
  ostrel::Paint::softCircle(painter, shadowCentre, radius, look.shadowBlur,
                            ostrel::Paint::color(color_.withAlpha(look.shadowOpacity)));
  ostrel::Paint::softCircle(painter, QPointF(0, 0), glowRadius, look.glowBlur,
                            ostrel::Paint::color(color_.withAlpha(0.18)));

  painter.setPen(Qt::NoPen);
  QLinearGradient face(QPointF(0, -radius), QPointF(0, radius));
  face.setColorAt(0, ostrel::Paint::color(color_));
  face.setColorAt(1, ostrel::Paint::color(color_.withAlpha(0.65)));
  painter.setBrush(face);
  painter.drawEllipse(QPointF(0, 0), radius, radius);
  QLinearGradient gloss(QPointF(0, -radius), QPointF(0, 0));
  gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.45f));
  gloss.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
  painter.setBrush(gloss);
  painter.drawEllipse(QPointF(0, 0), radius, radius);
  qreal rim = radius - roundButtonRimWidth / 2;  // drawn inside the disc's edge
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.4f), roundButtonRimWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(0, 0), rim, rim);
  // Where the keyboard is: a ring around the disc, as on every other button.
  if (FocusRing::shown(*this)) {
    const qreal ring = radius + 5;
    ostrel::Paint::focusRing(painter, QRectF(-ring, -ring, 2 * ring, 2 * ring), ring);
  }

  if (busy_) {
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.rotate(turn_);
    painter.drawArc(QRectF(-16, -16, 32, 32), 90 * 16, -100 * 16);
    return;
  }
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(18);
  font.setBold(true);
  painter.setFont(font);
  qreal half = roundButtonTitleWidth / 2;
  painter.drawText(QRectF(-half, -radius, 2 * half, 2 * radius), Qt::AlignCenter | Qt::TextWordWrap, text());
}

}  // namespace ostrel

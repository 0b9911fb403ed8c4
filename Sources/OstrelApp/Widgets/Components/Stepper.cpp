/*
 * Holds a value within a range and moves it by steps from the mouse or the keys. A press only
 * marks the upper or lower half; the release inside the widget then calls stepBy, as the keys do
 * at once. stepBy is where valueChanged is emitted, while setRange and setValue change the value
 * silently. Painting reads the pressed half, the value and the range, so each change to them asks
 * for an update.
 */
#include "OstrelApp/Widgets/Components/Stepper.h"

#include "OstrelApp/Widgets/Support/AccessibleValue.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ostrel {

Stepper::Stepper(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  AccessibleValue::set(*this, {}, QAccessible::SpinBox);
}

void Stepper::setRange(double minimum, double maximum) {
  minimum_ = minimum;
  // A maximum below the minimum is raised to it, so (10, 5) becomes 10 to 10; std::clamp needs its
  // bounds in order.
  maximum_ = std::max(minimum, maximum);
  value_ = std::clamp(value_, minimum_, maximum_);
  update();
}

void Stepper::setValue(double value) {
  value_ = std::clamp(value, minimum_, maximum_);
  update();
}

void Stepper::stepBy(int steps) {
  // Within a step's rounding of an end, the end itself: 194 + 6 × 1.8 stops at 221 exactly.
  double next = value_ + steps * step_;
  // The same test catches a step past the end: from 99.5 with step 1 and maximum 100, next is
  // 100.5 and becomes 100.
  if (next > maximum_ - step_ * 1e-6) next = maximum_;
  if (next < minimum_ + step_ * 1e-6) next = minimum_;
  // At an end the step lands on the value already held, so nothing is emitted.
  if (next == value_) return;
  value_ = next;
  update();
  emit valueChanged(value_);
}

// The text is not derived from the value: neither stepBy nor setValue renews it, so the caller has
// to after a change.
void Stepper::setValueText(const QString& text) {
  AccessibleValue::set(*this, text, QAccessible::SpinBox);
}

void Stepper::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->position().y() < height() / 2.0 ? 1 : -1;
  update();
}

void Stepper::mouseReleaseEvent(QMouseEvent* event) {
  // The direction is kept before pressed_ is cleared, as the highlight must go even when a release
  // outside cancels the step. The half pressed decides, not the half under the pointer at release.
  int arrow = pressed_;
  pressed_ = 0;
  update();
  if (arrow != 0 && rect().contains(event->position().toPoint())) stepBy(arrow);
}

void Stepper::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Plus)
    stepBy(1);
  else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Minus)
    stepBy(-1);
  else
    QWidget::keyPressEvent(event);
}

void Stepper::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  QRectF body = QRectF(rect()).adjusted(2, 2, -2, -2);
  QPainterPath outline;
  outline.addRoundedRect(body, 5, 5);
  painter.fillPath(outline, Paint::color(Palette::whiteAt(0.12)));
  if (pressed_ != 0) {
    QRectF half = pressed_ > 0 ? QRectF(body.left(), body.top(), body.width(), body.height() / 2)
                               : QRectF(body.left(), body.center().y(), body.width(), body.height() / 2);
    painter.save();
    // The clip keeps the highlight inside the rounded corners; restore() lifts it before the
    // outline, arrows and focus ring are drawn.
    painter.setClipPath(outline);
    painter.fillRect(half, Paint::color(Palette::whiteAt(0.2)));
    painter.restore();
  }
  painter.setPen(QPen(Paint::color(Palette::whiteAt(0.2)), 1));
  painter.drawPath(outline);
  painter.drawLine(QPointF(body.left() + 3, body.center().y()), QPointF(body.right() - 3, body.center().y()));
  // The two arrows: small chevrons up and down.
  auto chevron = [&](qreal y, qreal direction, bool enabled) {
    QPainterPath path;
    qreal x = body.center().x();
    path.moveTo(x - 3.5, y + 1.75 * direction);
    path.lineTo(x, y - 1.75 * direction);
    path.lineTo(x + 3.5, y + 1.75 * direction);
    painter.setPen(QPen(Paint::color(Palette::whiteAt(enabled ? 0.9 : 0.3)), 1.5, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.drawPath(path);
  };
  chevron(body.top() + body.height() / 4, 1, value_ < maximum_);
  chevron(body.bottom() - body.height() / 4, -1, value_ > minimum_);
  if (FocusRing::shown(*this)) Paint::focusRing(painter, QRectF(rect()), 7);
}

}  // namespace ostrel

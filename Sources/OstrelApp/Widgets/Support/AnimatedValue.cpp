#include "OstrelApp/Widgets/Support/AnimatedValue.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// One clock for every value's frames: values moving at the same interval, or at multiples of one,
// draw in the same slots of it, so their owners are repainted together rather than one after another.
const QElapsedTimer& frameClock() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock;
}

}  // namespace

AnimatedValue::AnimatedValue(double initial, QWidget* owner)
    : QObject(owner), owner_(owner), value_(initial), drawnValue_(initial) {
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    value_ = value.toDouble();
    changed();
  });
  // Once more when a move ends, so that what follows the value sees it stand still.
  connect(&animation_, &QVariantAnimation::finished, this, [this] {
    if (follow_) follow_();
  });
  spaced_.setSingleShot(true);
  spaced_.setTimerType(Qt::PreciseTimer);
  connect(&spaced_, &QTimer::timeout, this, [this] { spacedFrame(); });
}

void AnimatedValue::changed() {
  drawnValue_ = value_;
  owner_->update();
  if (follow_) follow_();
}

void AnimatedValue::moveTo(double target, int durationMs, const QEasingCurve& curve) {
  // Already heading there: the running move goes on rather than starting over.
  if (animating() && target == this->target()) return;
  animation_.stop();
  spaced_.stop();
  spacedMoving_ = false;
  if (target == value_) return;
  if (durationMs <= 0) {
    value_ = target;
    changed();
    return;
  }
  if (frameMs_ > 0) {
    // Frames apart: a timer wakes only for them, the first in the next slot, and at the end.
    from_ = value_;
    to_ = target;
    durationMs_ = durationMs;
    curve_ = curve;
    moved_.start();
    lastSlot_ = frameClock().elapsed() / frameMs_;
    spacedMoving_ = true;
    scheduleSpaced();
    return;
  }
  animation_.setStartValue(value_);
  animation_.setEndValue(target);
  animation_.setDuration(durationMs);
  animation_.setEasingCurve(curve);
  animation_.start();
}

void AnimatedValue::scheduleSpaced() {
  const qint64 frame = std::max(frameMs_, 1);
  const qint64 now = frameClock().elapsed();
  const qint64 nextSlot = (now / frame + 1) * frame - now;
  const qint64 end = durationMs_ - moved_.elapsed();
  spaced_.start(static_cast<int>(std::max<qint64>(0, std::min(nextSlot, end))));
}

void AnimatedValue::spacedFrame() {
  const qint64 elapsed = moved_.elapsed();
  if (elapsed < durationMs_) {
    // A timer may wake a moment early, still in the slot drawn last.
    const qint64 slot = frameClock().elapsed() / std::max(frameMs_, 1);
    if (slot == lastSlot_) {
      scheduleSpaced();
      return;
    }
    lastSlot_ = slot;
    // As the animation computes it: the eased share of the way from the start to the target.
    value_ = from_ + (to_ - from_) * curve_.valueForProgress(static_cast<double>(elapsed) / durationMs_);
    // The eased start and end of a move change the value by less than can be seen for several
    // frames: those wake no redraw.
    if (std::abs(value_ - drawnValue_) >= minimumStep_) changed();
    scheduleSpaced();
    return;
  }
  value_ = to_;
  spacedMoving_ = false;
  changed();
  if (follow_) follow_();
}

namespace {

void followPress(const QAbstractButton& button, AnimatedValue& scale, double pressedValue) {
  bool still = DisplaySettings::current().reduceMotion;
  scale.moveTo(ComponentStyle::pressedScale(button.isDown(), still, pressedValue),
               ComponentStyle::animationMs(ComponentStyle::pressAnimationMs, still), pressSpring());
}

}  // namespace

AnimatedValue* pressFeedback(QAbstractButton& button, double pressedValue) {
  auto* scale = new AnimatedValue(1.0, &button);
  auto follow = [&button, scale, pressedValue] { followPress(button, *scale, pressedValue); };
  QObject::connect(&button, &QAbstractButton::pressed, scale, follow);
  QObject::connect(&button, &QAbstractButton::released, scale, follow);
  return scale;
}

void pressFeedbackOnFirstPress(QAbstractButton& button, double pressedValue, AnimatedValue*& scale) {
  scale = nullptr;
  auto follow = [&button, &scale, pressedValue] {
    if (scale == nullptr) scale = new AnimatedValue(1.0, &button);
    followPress(button, *scale, pressedValue);
  };
  QObject::connect(&button, &QAbstractButton::pressed, &button, follow);
  QObject::connect(&button, &QAbstractButton::released, &button, follow);
}

void followHover(AnimatedValue& scale, bool hover, double hoverValue, int durationMs) {
  bool still = DisplaySettings::current().reduceMotion;
  scale.moveTo(ComponentStyle::hoverScale(hover, still, hoverValue),
               ComponentStyle::animationMs(durationMs, still), QEasingCurve::OutCubic);
}

bool motionStill() {
  return DisplaySettings::current().reduceMotion || renderingPreview();
}

QEasingCurve easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

QEasingCurve pressSpring() {
  QEasingCurve curve(QEasingCurve::OutBack);
  curve.setOvershoot(0.8);
  return curve;
}

}  // namespace ostrel

#include "OstrelApp/Widgets/Support/AnimatedValue.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QWidget>

namespace ostrel {

namespace {

// The slot of `frameMs` a moment falls in, on one clock for every value: values moving at the
// same interval, or at multiples of one, draw in the same slots, so their owners are repainted
// together rather than one after another.
qint64 frameSlot(int frameMs) {
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed() / frameMs;
}

}  // namespace

AnimatedValue::AnimatedValue(double initial, QWidget* owner)
    : QObject(owner), owner_(owner), value_(initial) {
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    value_ = value.toDouble();
    bool last = animation_.currentTime() >= animation_.duration();
    if (frameMs_ > 0 && !last) {
      const qint64 slot = frameSlot(frameMs_);
      if (slot == lastSlot_) return;
      lastSlot_ = slot;
    }
    changed();
  });
  // Once more when a move ends, so that what follows the value sees it stand still.
  connect(&animation_, &QVariantAnimation::finished, this, [this] {
    if (follow_) follow_();
  });
}

void AnimatedValue::changed() {
  owner_->update();
  if (follow_) follow_();
}

void AnimatedValue::moveTo(double target, int durationMs, const QEasingCurve& curve) {
  // Already heading there: the running move goes on rather than starting over.
  if (animating() && target == animation_.endValue().toDouble()) return;
  animation_.stop();
  if (target == value_) return;
  if (durationMs <= 0) {
    value_ = target;
    changed();
    return;
  }
  animation_.setStartValue(value_);
  animation_.setEndValue(target);
  animation_.setDuration(durationMs);
  animation_.setEasingCurve(curve);
  // With frames apart, the first is drawn in the next slot, not at the move's very start.
  if (frameMs_ > 0) lastSlot_ = frameSlot(frameMs_);
  animation_.start();
}

AnimatedValue* pressFeedback(QAbstractButton& button, double pressedValue) {
  auto* scale = new AnimatedValue(1.0, &button);
  auto follow = [&button, scale, pressedValue] {
    bool still = DisplaySettings::current().reduceMotion;
    scale->moveTo(ComponentStyle::pressedScale(button.isDown(), still, pressedValue),
                  ComponentStyle::animationMs(ComponentStyle::pressAnimationMs, still), pressSpring());
  };
  QObject::connect(&button, &QAbstractButton::pressed, scale, follow);
  QObject::connect(&button, &QAbstractButton::released, scale, follow);
  return scale;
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

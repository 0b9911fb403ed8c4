#include "OstrelApp/Widgets/Support/AnimatedValue.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Models/Launch/RenderingPreview.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"

#include <QAbstractButton>
#include <QWidget>

namespace ostrel {

AnimatedValue::AnimatedValue(double initial, QWidget* owner)
    : QObject(owner), owner_(owner), value_(initial) {
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    value_ = value.toDouble();
    bool last = animation_.currentTime() >= animation_.duration();
    if (frameMs_ > 0 && !last && lastFrame_.isValid() && lastFrame_.elapsed() < frameMs_) return;
    lastFrame_.start();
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
  // With frames apart, the first is drawn one interval in, not at the move's very start.
  lastFrame_.start();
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

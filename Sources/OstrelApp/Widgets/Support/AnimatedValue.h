#pragma once

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>

class QAbstractButton;
class QWidget;

namespace ostrel {

// A number a widget draws with (a scale, an opacity) that moves toward a new target: at once
// when the duration is 0 (reduce motion), else along the curve, redrawing the owner as it goes.
class AnimatedValue : public QObject {
  Q_OBJECT
 public:
  AnimatedValue(double initial, QWidget* owner);
  void moveTo(double target, int durationMs, const QEasingCurve& curve);
  double value() const { return value_; }
  // Where it is heading (its value when it stands still).
  double target() const {
    if (spacedMoving_) return to_;
    return animating() ? animation_.endValue().toDouble() : value_;
  }
  bool animating() const { return spacedMoving_ || animation_.state() == QAbstractAnimation::Running; }
  // Called after each change of the value, besides the owner's redraw.
  void onChange(std::function<void()> follow) { follow_ = std::move(follow); }
  // Draws at most one frame per `ms` while moving (the last one always), in slots of `ms` that
  // every value shares; 0 draws every frame.
  void setFrameInterval(int ms) { frameMs_ = ms; }
  // While moving with frames apart, a frame whose value lies less than `step` from the value last
  // drawn is skipped: the owner is not redrawn for a change it cannot show (the last frame always
  // is). 0 draws every frame.
  void setMinimumStep(double step) { minimumStep_ = step; }

 private:
  void changed();
  void scheduleSpaced();
  void spacedFrame();

  QWidget* owner_;
  QVariantAnimation animation_;  // moves drawn at every frame
  double value_;
  std::function<void()> follow_;
  int frameMs_ = 0;
  double minimumStep_ = 0;
  double drawnValue_;  // the value the owner was last asked to draw
  // A move with frames apart: from, to, over how long along which curve, since when; the timer
  // that wakes for its frames and the slot of the last one drawn.
  bool spacedMoving_ = false;
  double from_ = 0;
  double to_ = 0;
  int durationMs_ = 0;
  QEasingCurve curve_;
  QElapsedTimer moved_;
  QTimer spaced_;
  qint64 lastSlot_ = -1;
};

// A scale that follows the button's pressed state: `pressedValue` while down, 1 otherwise, moving
// with the press spring; always 1 and still with reduce motion. Owned by the button.
AnimatedValue* pressFeedback(QAbstractButton& button, double pressedValue);
// The same scale for a button made by the hundred and seldom pressed (a list's rows): `scale`,
// a member of the button, stays null (drawn as 1) until the first press makes it.
void pressFeedbackOnFirstPress(QAbstractButton& button, double pressedValue, AnimatedValue*& scale);
// Moves a hover scale: `hoverValue` while hovered, 1 otherwise, easing out over `durationMs`;
// 1 at once with reduce motion.
void followHover(AnimatedValue& scale, bool hover, double hoverValue, int durationMs);

// True when changes land at once instead of animating: reduce motion is on, or the preview
// image is being drawn (it shows the end state, never a frame in between).
bool motionStill();

// The standard ease-in-out (control points 0.42, 0 and 0.58, 1) that value changes move along.
QEasingCurve easeInOut();

// The press feedback's spring (response 0.25 s, damping 0.6): a quick settle with a small overshoot.
QEasingCurve pressSpring();

}  // namespace ostrel

/*
 * Combines two animated scales, one for hover and one for press, into the single scale a subclass
 * paints at. Enter and leave events both go through followHover.
 */
#include "OstrelApp/Widgets/Components/PressableButton.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"

namespace ostrel {

PressableButton::PressableButton(double hoverScale, int hoverMs, QWidget* parent)
    : QAbstractButton(parent), hoverScaleTarget_(hoverScale), hoverMs_(hoverMs) {
  setCursor(Qt::PointingHandCursor);
  hoverScale_ = new AnimatedValue(1.0, this);
  pressScale_ = pressFeedback(*this, ComponentStyle::pressablePressedScale);
}

double PressableButton::drawnScale() const {
  // A hover scale of 1.05 with a press scale of 0.9 gives 0.945.
  return hoverScale_->value() * pressScale_->value();
}

void PressableButton::enterEvent(QEnterEvent*) {
  followHover(true);
}

void PressableButton::leaveEvent(QEvent*) {
  followHover(false);
}

void PressableButton::followHover(bool hover) {
  hover_ = hover;
  // Qualified because the member of the same name hides the free function.
  ostrel::followHover(*hoverScale_, hover, hoverScaleTarget_, hoverMs_);
  // Repaints for hovered() even when the scale stays still.
  update();
}

}  // namespace ostrel

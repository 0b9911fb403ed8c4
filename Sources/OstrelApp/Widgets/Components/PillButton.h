#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Support/KeptMeasure.h"

#include <QAbstractButton>

namespace ostrel {

class AnimatedValue;

// The capsule button of page actions: white 13-point semibold label, neutral glass face or a
// gradient of its colour when prominent, 0.45 opacity when disabled, scaled to 0.96 while pressed;
// the focus ring around it while the keyboard is on it.
class PillButton : public QAbstractButton {
  Q_OBJECT
 public:
  PillButton(const QString& title, bool prominent, Rgba color = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Never narrower than its title: a pill cut short would hide what it does.
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The scale it is drawn at: 0.96 while pressed (after the spring settles), else 1.
  double drawnScale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AnimatedValue* pressScale_ = nullptr;  // made at the first press
  bool prominent_;
  Rgba color_;
  mutable KeptMeasure<QSize> size_;
};

}  // namespace ostrel

#pragma once

#include <QAbstractButton>

namespace ostrel {

class AnimatedValue;
class ScaledDrawing;

// A glass card that is one button: the widgets laid out in it are its label and the whole card
// takes the click. Pressed, it sinks to 0.95 with the press spring (not with reduce motion), label
// included; it does not light up on hover. It casts the glass shadow and hosts its label's halos.
class GlassButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GlassButton(qreal radius, QWidget* parent = nullptr);
  // The scale it is drawn at: 0.95 while pressed (once the spring settled), else 1.
  double drawnScale() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void followScale();

  qreal radius_;
  AnimatedValue* pressScale_;
  ScaledDrawing* effect_ = nullptr;
};

}  // namespace ostrel

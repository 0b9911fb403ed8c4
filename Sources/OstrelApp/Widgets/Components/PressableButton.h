#pragma once

#include <QAbstractButton>

namespace ostrel {

class AnimatedValue;

// A button drawn by its subclass that grows while hovered and sinks while pressed (both still
// with reduce motion). Subclasses paint at `drawnScale()` and may light up while `hovered()`.
class PressableButton : public QAbstractButton {
  Q_OBJECT
 public:
  bool hovered() const { return hover_; }
  // The scale it is drawn at: the hover scale times the press scale (1 with reduce motion).
  double drawnScale() const;

 protected:
  PressableButton(double hoverScale, int hoverMs, QWidget* parent);
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void followHover(bool hover);

  double hoverScaleTarget_;
  int hoverMs_;
  bool hover_ = false;
  AnimatedValue* hoverScale_;
  AnimatedValue* pressScale_;
};

}  // namespace ostrel

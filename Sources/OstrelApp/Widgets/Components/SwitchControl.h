#pragma once

#include <QAbstractButton>

namespace ostrel {

class AnimatedValue;

// An on/off control in the switch style: a capsule track, accent-filled while on, with a white
// knob that slides across (at once with reduce motion). With a text, the text stands before it;
// a click anywhere on it switches.
class SwitchControl : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwitchControl(const QString& text = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // Where the knob is drawn: 0 off, 1 on.
  double knob() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  AnimatedValue* knob_;
};

}  // namespace ostrel

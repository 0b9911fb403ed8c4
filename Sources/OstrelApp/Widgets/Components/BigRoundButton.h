#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include "OstrelApp/Widgets/Components/PressableButton.h"

namespace ostrel {

class AnimatedValue;

// The large round main action of a home page; disabled and showing a spinner while busy. Its soft
// glow and shadow reach beyond the 150 wide glow circle, so the widget leaves room around it.
class BigRoundButton : public PressableButton {
  Q_OBJECT
 public:
  BigRoundButton(const QString& title, Rgba color, bool busy, QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  // How far the hover look has come: 0 resting, 1 hovered (sharper glow, deeper shadow).
  double hoverLook() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void followLook();

  Rgba color_;
  bool busy_;
  AnimatedValue* look_;
};

}  // namespace ostrel

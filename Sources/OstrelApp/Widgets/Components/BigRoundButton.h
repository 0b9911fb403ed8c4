#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include "OstrelApp/Widgets/Components/PressableButton.h"

#include <QVariantAnimation>

namespace ostrel {

class AnimatedValue;

// The large round main action of a home page; disabled and showing a spinner while busy. Its soft
// glow and shadow reach beyond the 150 wide glow circle, so the widget leaves room around it. The
// spinner turns once a second while shown, and stands with reduce motion or in the preview image.
class BigRoundButton : public PressableButton {
  Q_OBJECT
 public:
  BigRoundButton(const QString& title, Rgba color, bool busy, QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  // How far the hover look has come: 0 resting, 1 hovered (sharper glow, deeper shadow).
  double hoverLook() const;
  bool spinning() const { return spin_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void followLook();

  Rgba color_;
  bool busy_;
  AnimatedValue* look_;
  QVariantAnimation spin_;
  double turn_ = 0;  // degrees clockwise
};

}  // namespace ostrel

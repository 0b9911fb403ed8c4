#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QAbstractButton>

namespace ostrel {

class AnimatedValue;

// The large round main action of a home page; disabled and showing a spinner while busy.
class BigRoundButton : public QAbstractButton {
  Q_OBJECT
 public:
  BigRoundButton(const QString& title, Rgba color, bool busy, QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  // The scale it is drawn at: the hover scale times the press scale (1 with reduce motion).
  double drawnScale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Rgba color_;
  bool busy_;
  bool hover_ = false;
  AnimatedValue* hoverScale_;
  AnimatedValue* pressScale_;
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QAbstractButton>

namespace ostrel {

// The large round main action of a home page; disabled and showing a spinner while busy.
class BigRoundButton : public QAbstractButton {
  Q_OBJECT
 public:
  BigRoundButton(const QString& title, Rgba color, bool busy, QWidget* parent = nullptr);
  bool busy() const { return busy_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Rgba color_;
  bool busy_;
  bool hover_ = false;
};

}  // namespace ostrel

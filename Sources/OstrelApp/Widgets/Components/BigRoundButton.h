#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include "OstrelApp/Widgets/Components/PressableButton.h"

namespace ostrel {

// The large round main action of a home page; disabled and showing a spinner while busy.
class BigRoundButton : public PressableButton {
  Q_OBJECT
 public:
  BigRoundButton(const QString& title, Rgba color, bool busy, QWidget* parent = nullptr);
  bool busy() const { return busy_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Rgba color_;
  bool busy_;
};

}  // namespace ostrel

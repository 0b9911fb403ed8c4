#pragma once

#include <QWidget>

namespace ostrel {

// The platform's stepper: a small pair of arrows that raise or lower a value by one step within a
// range, with no field to type in (the row's label shows the value). The up and down keys step
// too. Its accessibility value is the text given with setValueText().
class Stepper : public QWidget {
  Q_OBJECT
 public:
  explicit Stepper(QWidget* parent = nullptr);
  void setRange(double minimum, double maximum);
  void setSingleStep(double step) { step_ = step; }
  // Takes a value without telling valueChanged (the page shows a stored setting).
  void setValue(double value);
  double value() const { return value_; }
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  double singleStep() const { return step_; }
  // Moves by `steps` steps, stopping at the range's ends; valueChanged tells a real move.
  void stepBy(int steps);
  void setValueText(const QString& text);
  QSize sizeHint() const override { return {20, 28}; }

 signals:
  void valueChanged(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  double minimum_ = 0;
  double maximum_ = 100;
  double step_ = 1;
  double value_ = 0;
  int pressed_ = 0;  // 1 the upper arrow, -1 the lower one
};

}  // namespace ostrel

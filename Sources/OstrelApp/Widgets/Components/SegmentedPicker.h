#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;

namespace ostrel {

// The platform's segmented picker: a row of option titles in one rounded track, the chosen one
// filled. Choosing an option calls `onChange` with its index.
class SegmentedPicker : public QWidget {
  Q_OBJECT
 public:
  SegmentedPicker(const std::vector<QString>& titles, int chosen, int width, QWidget* parent = nullptr);
  int chosen() const { return chosen_; }
  void choose(int index);  // as a click on the option does
  std::function<void(int)> onChange;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<QString> titles_;
  int chosen_;
};

}  // namespace ostrel

#pragma once

#include <QPushButton>

namespace ostrel {

// The shared action button: the platform's bordered look, filled with the accent when prominent.
class ActionButton : public QPushButton {
  Q_OBJECT
 public:
  ActionButton(const QString& title, bool prominent, QWidget* parent = nullptr);
  bool prominent() const { return prominent_; }

 private:
  bool prominent_;
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Components/Palette.h"

#include <QPushButton>

namespace ostrel {

// The shared action button: the platform's bordered look, or filled with a colour when prominent
// (the accent unless the caller names another, such as the red of a destructive confirmation).
// The keyboard reaches it with Tab, a click does not move the focus to it, and while it has the
// focus it is ringed: in white on a filled button, in the accent on a bordered one.
class ActionButton : public QPushButton {
  Q_OBJECT
 public:
  ActionButton(const QString& title, bool prominent, QWidget* parent = nullptr);
  // A prominent button filled with `fill`; disabled, it turns to the faint neutral face.
  ActionButton(const QString& title, Rgba fill, QWidget* parent = nullptr);
  bool prominent() const { return prominent_; }

 private:
  bool prominent_;
};

}  // namespace ostrel

#pragma once

#include <QPoint>

#include <optional>

class QEvent;
class QWidget;

namespace ostrel {

// Where a sheet (a dialog window over the main window) stands: over the middle of its window,
// inside the free area of the window's screen with the window manager's frame drawn around it
// (WindowFrame::sheet), never where the toolkit or the window manager would drop it (under a panel
// or at the screen's corner). A sheet calls `follow` with each event it has handled: it is placed
// as it is shown, and again as its size changes while it stays where it was put (not where the
// user moved it).
class SheetPlacement {
 public:
  void follow(QWidget& sheet, const QEvent& event);
  // Puts `sheet` over its parent's window now; nothing for a sheet without one or not a window.
  void place(QWidget& sheet);

 private:
  std::optional<QPoint> placedAt_;
};

}  // namespace ostrel

#pragma once

#include "PageGrabs.h"
#include "QtEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <vector>

namespace ostrel::testing {

// Shows a window and waits until it is the active one, so that the focus inside it is real.
inline bool showActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return runUntil([&] { return QApplication::activeWindow() == &window && QApplication::focusWidget() != nullptr; });
}

// The controls Tab reaches in the active window, in order, beginning with the one that has the
// focus: Tab is pressed until the focus is back on the first (at most 40 times).
inline std::vector<QWidget*> tabStops() {
  std::vector<QWidget*> stops;
  QWidget* first = QApplication::focusWidget();
  if (first == nullptr) return stops;
  stops.push_back(first);
  for (int presses = 0; presses < 40; ++presses) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == first || now == nullptr) break;
    stops.push_back(now);
  }
  return stops;
}

// Whether a user sees that the focus is on `stop`: the window drawn with the focus there and drawn
// with the focus on `elsewhere` differ clearly around it (its rectangle and 3 pixels beyond). A
// pixel counts when the two colours' contrast ratio is at least 2; at least a one-pixel band
// around the whole control must change, as a ring does. Leaves the focus on `elsewhere`.
inline bool focusShows(QWidget& window, QWidget& stop, QWidget& elsewhere) {
  // Another window of the test (a sheet that just closed, its page) may have been activated
  // meanwhile; the focus is real only in the active window.
  if (QApplication::activeWindow() != &window && !showActive(window)) return false;
  stop.setFocus(Qt::TabFocusReason);
  if (!stop.hasFocus()) return false;
  const QImage focused = window.grab().toImage();
  elsewhere.setFocus(Qt::TabFocusReason);
  const QImage unfocused = window.grab().toImage();
  const double scale = focused.devicePixelRatio();
  const QRect around =
      QRect(QPointF(QPointF(stop.mapTo(&window, QPoint(-3, -3))) * scale).toPoint(),
            (QSizeF(stop.size() + QSize(6, 6)) * scale).toSize())
          .intersected(focused.rect());
  int changed = 0;
  for (int y = around.top(); y <= around.bottom(); ++y) {
    for (int x = around.left(); x <= around.right(); ++x) {
      if (contrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 2) ++changed;
    }
  }
  return changed >= 2 * (stop.width() + stop.height()) * scale;
}

}  // namespace ostrel::testing

/*
 * Places a sheet over its parent's window within the screen's free area and remembers the corner
 * it chose. follow() calls place() from the sheet's events, comparing the present corner with the
 * remembered one to tell whether the sheet has moved since.
 */
#include "OstrelApp/Widgets/Support/SheetPlacement.h"

#include "OstrelApp/Models/Pages/WindowFrame.h"
#include "OstrelApp/Widgets/Support/ScreenAreas.h"

#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace ostrel {
namespace {

WindowFrame::Rect frameRect(const QRect& rect) {
  return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

}  // namespace

void SheetPlacement::place(QWidget& sheet) {
  QWidget* over = sheet.parentWidget() != nullptr ? sheet.parentWidget()->window() : nullptr;
  if (over == nullptr || !sheet.isWindow()) return;
  QScreen* screen = over->screen() != nullptr ? over->screen() : ScreenAreas::screenAt(std::nullopt);
  if (screen == nullptr) return;
  // What the window manager draws around the sheet is what it draws around its window, once said.
  const QRect inner = over->geometry(), outer = over->frameGeometry();
  // Equal rectangles mean that no frame is reported, so the assumed one is used. Otherwise each
  // side is the gap between the two: an outer left of 100 and an inner left of 108 give 8.
  const WindowFrame::Decoration decoration =
      inner == outer ? WindowFrame::assumedDecoration
                     : WindowFrame::Decoration{double(inner.left() - outer.left()), double(inner.top() - outer.top()),
                                               double(outer.right() - inner.right()),
                                               double(outer.bottom() - inner.bottom())};
  const auto [x, y] = WindowFrame::sheet(sheet.width(), sheet.height(), frameRect(inner),
                                         frameRect(ScreenAreas::freeArea(*screen)), decoration);
  // Holds the same truncated integers that setGeometry() gets, because follow() compares the
  // corner exactly.
  placedAt_ = QPoint(int(x), int(y));
  if (sheet.geometry().topLeft() != *placedAt_) sheet.setGeometry(int(x), int(y), sheet.width(), sheet.height());
}

void SheetPlacement::follow(QWidget& sheet, const QEvent& event) {
  if (event.type() == QEvent::Show) {
    place(sheet);
  } else if (event.type() == QEvent::Resize && sheet.isVisible() && placedAt_ &&
             sheet.geometry().topLeft() == *placedAt_) {
    place(sheet);
  }
}

}  // namespace ostrel

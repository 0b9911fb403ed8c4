/*
 * Fills its whole area through Paint::backdrop() with the stored glow and tint; set() asks for a
 * repaint only when one of the two differs.
 */
#include "OstrelApp/Widgets/Components/WindowBackdrop.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

namespace ostrel {

WindowBackdrop::WindowBackdrop(QWidget* parent) : QWidget(parent) {}

void WindowBackdrop::set(bool glow, const Rgba& tint) {
  if (glow == glow_ && tint == tint_) return;
  glow_ = glow;
  tint_ = tint;
  update();
}

void WindowBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint::backdrop(painter, QRectF(rect()), glow_, tint_);
}

}  // namespace ostrel

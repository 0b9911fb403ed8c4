/*
 * Draws the memory slices as segments side by side and explains the one under the pointer.
 * Painting and tooltip both take MemoryPageRules::segmentWidths() for the present width and step
 * by the same gap of 2, so they agree on where a segment lies. drawn_ remembers the last painting,
 * which lets setSlices() skip repaints nobody would see.
 */
#include "OstrelApp/Widgets/Memory/MemoryBarWidget.h"

#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace ostrel {

MemoryBarWidget::MemoryBarWidget(QWidget* parent) : QWidget(parent) {
  setFixedHeight(14);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QString());
}

void MemoryBarWidget::setSlices(std::vector<MemoryPageRules::Slice> slices) {
  if (slices == slices_) return;
  slices_ = std::move(slices);
  // The amounts move a little at every sample; the segments are drawn again only when one of
  // them is a quarter of a point or more off what was drawn, or of another colour.
  const auto widths = MemoryPageRules::segmentWidths(slices_, width());
  bool moved = widths.size() != drawn_.size();
  // Compared with what was painted, not with the previous slices, so small steps add up: a segment
  // growing by 0.1 at each sample is drawn again at the third.
  for (size_t i = 0; i < widths.size() && !moved; ++i)
    moved = std::abs(widths[i] - drawn_[i].first) >= 0.25 || !(slices_[i].color == drawn_[i].second);
  if (moved) update();
}

void MemoryBarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  double x = 0;
  drawn_.clear();
  for (size_t i = 0; const double width : MemoryPageRules::segmentWidths(slices_, this->width())) {
    drawn_.emplace_back(width, slices_[i].color);
    painter.setBrush(Paint::color(slices_[i].color.withAlpha(0.85)));
    // A slice of no width draws nothing but still moves x on by the gap, here and in event()
    // alike.
    if (width > 0) painter.drawRoundedRect(QRectF(x, 0, width, height()), 3, 3);
    x += width + 2;
    ++i;
  }
}

bool MemoryBarWidget::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  double x = 0;
  for (size_t i = 0; const double width : MemoryPageRules::segmentWidths(slices_, this->width())) {
    const auto& slice = slices_[i++];
    if (help->pos().x() >= x && help->pos().x() < x + width) {
      QToolTip::showText(
          help->globalPos(),
          Paint::text(slice.title + " " + MemoryFormat::string(slice.bytes) + ": " + slice.help), this);
      return true;
    }
    x += width + 2;
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}

}  // namespace ostrel

/*
 * Paints a folder's entries as tiles and turns a point of the view back into the entry under it.
 * Painting and hit testing each run Treemap::layout on the same entries, parent size and widget
 * size, so they agree without a stored layout that a resize would leave stale. The index ties the
 * two lists together: rectangle i belongs to entries_[i]. Clicks and tooltips both find their
 * entry through entryAt.
 */
#include "OstrelApp/Widgets/Space/TreemapView.h"

#include "CleanKit/Format/ByteFormat.h"
#include "OstrelApp/Models/Space/Treemap.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelApp/Widgets/Support/TooltipStyle.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace ostrel {

TreemapView::TreemapView(std::function<void(const SpaceEntry&)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
  setObjectName("treemap");
  setMouseTracking(true);
}

void TreemapView::set(std::vector<SpaceEntry> entries, std::int64_t parentBytes,
                      std::set<std::string> picked) {
  // Equal input returns before anything is moved, so setting the same data again schedules no
  // repaint.
  if (entries == entries_ && parentBytes == parentBytes_ && picked == picked_) return;
  entries_ = std::move(entries);
  parentBytes_ = parentBytes;
  picked_ = std::move(picked);
  update();
}

const SpaceEntry* TreemapView::entryAt(const QPointF& point) const {
  const auto rects = Treemap::layout(entries_, parentBytes_, width(), height());
  // Bounded by the rectangles, not the entries: an entry the layout gave no rectangle cannot be
  // hit.
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const auto& r = rects[i];
    // The hit area is the layout's rectangle, not the tileShape that gets painted. QRectF counts
    // its edges as inside, so on an edge two tiles share the earlier entry wins.
    if (QRectF(r.x, r.y, r.width, r.height).contains(point)) return &entries_[i];
  }
  return nullptr;
}

void TreemapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 10, 10);
  painter.setClipPath(clip);
  painter.fillRect(rect(), Paint::color(Palette::whiteAt(0.04)));
  const auto rects = Treemap::layout(entries_, parentBytes_, width(), height());
  QFont name = font();
  name.setPixelSize(11);
  name.setWeight(QFont::Medium);
  QFont size = font();
  size.setPixelSize(10);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const SpaceEntry& entry = entries_[i];
    const Treemap::Rect shape = Treemap::tileShape(rects[i]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::color(Treemap::tileColor(entry, i, picked_.contains(entry.path))));
    painter.drawRoundedRect(QRectF(shape.x, shape.y, shape.width, shape.height), 4, 4);
    if (!Treemap::showsLabel(rects[i])) continue;
    // Inset by 5 pixels on each side: a rectangle of 100 by 40 leaves 90 by 30 for the text.
    const QRectF text(rects[i].x + 5, rects[i].y + 5, rects[i].width - 10, rects[i].height - 10);
    painter.setPen(Qt::white);
    painter.setFont(name);
    painter.drawText(
        text, Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(name).elidedText(Paint::text(entry.name), Qt::ElideRight, int(text.width())));
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
    painter.setFont(size);
    painter.drawText(text.adjusted(0, QFontMetrics(name).height(), 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     Paint::text(ByteFormat::string(entry.bytes)));
  }
}

void TreemapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const SpaceEntry* entry = entryAt(event->position())) {
    // Copied because the pointer leads into entries_, which the callback may replace through set
    // while it still uses the entry.
    const SpaceEntry tapped = *entry;
    open_(tapped);
  }
}

bool TreemapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const SpaceEntry* entry = entryAt(help->pos()))
      QToolTip::showText(help->globalPos(),
                         TooltipStyle::shown(Paint::text(entry->name + " · " + ByteFormat::string(entry->bytes))),
                         this);
    else
      QToolTip::hideText();
    // Handled even when no tile is hit, so QWidget's own tooltip handling never runs.
    return true;
  }
  return QWidget::event(event);
}

}  // namespace ostrel

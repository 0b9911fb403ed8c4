/*
 * Arranges a set of widgets in equal columns whose number follows from the width. setItems() takes
 * over the widgets and places them, and a resize places them again only when columnsFor() gives
 * another number than the one in use.
 */
#include "OstrelApp/Widgets/Views/AdaptiveGrid.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace ostrel {

AdaptiveGrid::AdaptiveGrid(int minimumItemWidth, int spacing, int narrowColumns, bool adaptive,
                           QWidget* parent)
    : QWidget(parent),
      minimumItemWidth_(minimumItemWidth),
      spacing_(spacing),
      narrowColumns_(narrowColumns),
      adaptive_(adaptive) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(spacing);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

// With a minimum of 150, spacing 12 and 4 items, one row needs 4 * 150 + 3 * 12 = 636; at 635 the
// narrow count applies, capped at the number of items. The adaptive branch adds one spacing to the
// width because the last column has none after it: (635 + 12) / 162 gives 3 columns, 636 gives 4.
int AdaptiveGrid::columnsFor(int width) const {
  int count = std::max<int>(1, static_cast<int>(items_.size()));
  if (adaptive_) return std::max(1, (width + spacing_) / (minimumItemWidth_ + spacing_));
  bool oneRow = width >= count * minimumItemWidth_ + (count - 1) * spacing_;
  return oneRow ? count : std::min(narrowColumns_, count);
}

void AdaptiveGrid::setItems(std::vector<QWidget*> items) {
  for (QWidget* item : items_) {
    grid_->removeWidget(item);
    // Deleted later, as the call may come from a signal of one of these items.
    item->deleteLater();
  }
  items_ = std::move(items);
  for (QWidget* item : items_) item->setParent(this);
  columns_ = 0;
  relayout(columnsFor(width() > 0 ? width() : 760));
}

void AdaptiveGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  int columns = columnsFor(event->size().width());
  if (columns != columns_) relayout(columns);
}

void AdaptiveGrid::relayout(int columns) {
  columns_ = columns;
  for (QWidget* item : items_) grid_->removeWidget(item);
  // QGridLayout never lowers its column count, so columns left from a wider arrangement would keep
  // their stretch and take up room.
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    int index = static_cast<int>(i);
    grid_->addWidget(items_[i], index / columns, index % columns, Qt::AlignTop);
    items_[i]->show();
  }
  for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
}

}  // namespace ostrel

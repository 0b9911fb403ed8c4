#include "OstrelApp/Widgets/Components/AdaptiveGrid.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace ostrel {

AdaptiveGrid::AdaptiveGrid(int minimumItemWidth, int spacing, int narrowColumns, Layout layout,
                           QWidget* parent)
    : QWidget(parent),
      minimumItemWidth_(minimumItemWidth),
      spacing_(spacing),
      narrowColumns_(narrowColumns),
      layout_(layout) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(spacing);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // The grid's own minimum is that of the arrangement shown; the widget's is the narrowest one's
  // (minimumSizeHint), so the layout must not pin the widget to the former.
  grid_->setSizeConstraint(QLayout::SetNoConstraint);
}

QSize AdaptiveGrid::minimumSizeHint() const {
  const QSize shown = grid_->minimumSize();
  if (items_.empty()) return shown;
  int widest = 0;
  for (QWidget* item : items_) {
    const QSize least = item->minimumSizeHint().expandedTo(item->minimumSize());
    widest = std::max(widest, layout_ == Layout::naturalRow ? least.width() : std::max(least.width(), 0));
  }
  const int count = static_cast<int>(items_.size());
  const int fewest = layout_ == Layout::adaptive ? 1 : std::min(narrowColumns_, count);
  const int narrowest = fewest * widest + (fewest - 1) * spacing_;
  return {std::min(shown.width(), narrowest), shown.height()};
}

int AdaptiveGrid::columnsFor(int width) const {
  int count = std::max<int>(1, static_cast<int>(items_.size()));
  if (layout_ == Layout::adaptive) return std::max(1, (width + spacing_) / (minimumItemWidth_ + spacing_));
  int needed = (count - 1) * spacing_;
  for (QWidget* item : items_) {
    needed += layout_ == Layout::naturalRow ? std::max(minimumItemWidth_, item->sizeHint().width())
                                            : minimumItemWidth_;
  }
  if (items_.empty()) needed = 0;
  return width >= needed ? count : std::min(narrowColumns_, count);
}

void AdaptiveGrid::setItems(std::vector<QWidget*> items) {
  for (QWidget* item : items_) {
    grid_->removeWidget(item);
    item->hide();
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
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
  // Natural widths in one row: the items keep their size and the room left stays after them.
  bool natural = layout_ == Layout::naturalRow && columns == static_cast<int>(items_.size());
  Qt::Alignment alignment = Qt::AlignTop;
  if (layout_ == Layout::naturalRow) alignment |= Qt::AlignLeft;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    int index = static_cast<int>(i);
    grid_->addWidget(items_[i], index / columns, index % columns, alignment);
    items_[i]->show();
  }
  for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, natural ? 0 : 1);
  if (natural) grid_->setColumnStretch(columns, 1);
  // Another number of rows asks for another height: the layout around the grid must hear of it.
  updateGeometry();
}

}  // namespace ostrel

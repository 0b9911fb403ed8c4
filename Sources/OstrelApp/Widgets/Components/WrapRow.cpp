/*
 * Lays the row out on a grid with the leading mark, the main part and the trailing part in columns
 * 0 to 2. Each resize runs place(), which moves the trailing part under the main part or back.
 */
#include "OstrelApp/Widgets/Components/WrapRow.h"

#include <QGridLayout>
#include <QResizeEvent>

namespace ostrel {

WrapRow::WrapRow(QWidget* leading, QLayout* main, QWidget* trailing, QMargins margins, int spacing,
                 std::function<int()> besideWidth, Qt::Alignment vertical, QWidget* parent)
    : QWidget(parent), trailing_(trailing), besideWidth_(std::move(besideWidth)), vertical_(vertical) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(margins);
  grid_->setHorizontalSpacing(spacing);
  grid_->setVerticalSpacing(12);
  grid_->addWidget(leading, 0, 0, vertical_);
  grid_->addLayout(main, 0, 1);
  grid_->setColumnStretch(1, 1);
  place();
}

void WrapRow::place() {
  const bool below = width() > 0 && width() < besideWidth_();
  // Leaves the grid alone unless the side changes. The unset value at construction lets the first
  // call through.
  if (below_ && *below_ == below) return;
  below_ = below;
  grid_->removeWidget(trailing_);
  if (below)
    grid_->addWidget(trailing_, 1, 1, Qt::AlignLeft | Qt::AlignTop);
  else
    grid_->addWidget(trailing_, 0, 2, Qt::AlignRight | vertical_);
}

void WrapRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

}  // namespace ostrel

#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

namespace ostrel {

// Lays its items out in a row or a grid, by the width it has:
// - equalColumns: one row of equal columns while each can have `minimumItemWidth`, else
//   `narrowColumns` equal columns;
// - adaptive: as many equal columns of at least `minimumItemWidth` as fit;
// - naturalRow: one row of items at their own width, leading-aligned, while they all fit, else
//   `narrowColumns` columns with the items leading-aligned in them.
class AdaptiveGrid : public QWidget {
  Q_OBJECT
 public:
  enum class Layout { equalColumns, adaptive, naturalRow };
  AdaptiveGrid(int minimumItemWidth, int spacing, int narrowColumns, Layout layout = Layout::equalColumns,
               QWidget* parent = nullptr);
  void setItems(std::vector<QWidget*> items);
  int columns() const { return columns_; }
  int columnsFor(int width) const;
  // As narrow as the items' narrowest arrangement allows, whatever the arrangement shown: a grid
  // laid out in one row for a wide window must not keep a narrower one from taking it in.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout(int columns);

  int minimumItemWidth_;
  int spacing_;
  int narrowColumns_;
  Layout layout_;
  int columns_ = 0;
  QGridLayout* grid_;
  std::vector<QWidget*> items_;
};

}  // namespace ostrel

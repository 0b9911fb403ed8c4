#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

namespace ostrel {

// Lays its items out in one row while each can have `minimumItemWidth`, else in `narrowColumns`
// equal columns; or, with `adaptive`, in as many columns of at least that width as fit.
class AdaptiveGrid : public QWidget {
  Q_OBJECT
 public:
  AdaptiveGrid(int minimumItemWidth, int spacing, int narrowColumns, bool adaptive = false,
               QWidget* parent = nullptr);
  void setItems(std::vector<QWidget*> items);
  int columns() const { return columns_; }
  int columnsFor(int width) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout(int columns);

  int minimumItemWidth_;
  int spacing_;
  int narrowColumns_;
  bool adaptive_;
  int columns_ = 0;
  QGridLayout* grid_;
  std::vector<QWidget*> items_;
};

}  // namespace ostrel

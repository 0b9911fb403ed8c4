#pragma once

#include "OstrelApp/Models/Pages/Sidebar.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace ostrel {

// A painted column of sidebar entries (headers and rows). A click on a row's padded rectangle
// calls `open` with the row's page.
class SidebarList : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarList(std::function<void(const MainPage&)> open, QWidget* parent = nullptr);
  void setItems(std::vector<Sidebar::Item> items);
  const std::vector<Sidebar::Item>& items() const { return items_; }
  // The row rectangle of an item (headers included), in widget coordinates.
  QRect itemRect(std::size_t index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int itemHeight(const Sidebar::Item& item) const;

  std::function<void(const MainPage&)> open_;
  std::vector<Sidebar::Item> items_;
};

}  // namespace ostrel

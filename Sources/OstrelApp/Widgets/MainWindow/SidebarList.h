#pragma once

#include "OstrelApp/Models/Pages/Sidebar.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace ostrel {

class AnimatedValue;

// A painted column of sidebar entries (headers and rows). A click on a row's padded rectangle
// calls `open` with the row's page; a pressed row shrinks to 0.95 (not with reduce motion).
class SidebarList : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarList(std::function<void(const MainPage&)> open, QWidget* parent = nullptr);
  void setItems(std::vector<Sidebar::Item> items);
  const std::vector<Sidebar::Item>& items() const { return items_; }
  // The row rectangle of an item (headers included), in widget coordinates.
  QRect itemRect(std::size_t index) const;
  QSize sizeHint() const override;
  // The scale the pressed row is drawn at (1 when none is pressed).
  double pressedRowScale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int itemHeight(const Sidebar::Item& item) const;
  std::optional<std::size_t> rowAt(QPoint point) const;
  void pressRow(bool down);

  std::function<void(const MainPage&)> open_;
  std::vector<Sidebar::Item> items_;
  std::optional<std::size_t> pressedRow_;
  AnimatedValue* pressScale_;
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Pages/Sidebar.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace ostrel {

class AnimatedValue;

// One page row of the sidebar: its icon tile, its title in the plain 13-point font (semibold while
// highlighted) and a badge or a figure at the end, on the highlight while its page is shown. It is
// a button of its own: the mouse, Return or Space opens its page, Up and Down move to the next
// row, and assistive technology reads its title and "Selected" while it is highlighted. Pressed,
// it shrinks to 0.95 (not with reduce motion).
class SidebarRow : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SidebarRow(Sidebar::Item item, QWidget* parent = nullptr);
  // Takes the row's new figure, badge and highlight (its title and page stay).
  void set(const Sidebar::Item& item);
  const Sidebar::Item& item() const { return item_; }
  double drawnScale() const;
  QSize sizeHint() const override;
  // The title as drawn at the row's present width: cut short with "…" only when it does not fit.
  QString drawnTitle() const;
  // The width a row of `item` needs to show its whole title, selected, beside the widest figure a
  // row shows ("888.8 GB").
  static int fittingWidth(const Sidebar::Item& item, const QFont& font);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void describe();
  // Where the row's parts go at its present width.
  struct Layout {
    QRectF area;       // the highlight
    QRectF tile;       // the symbol's tile
    QRectF figure;     // the trailing figure or badge (empty without one)
    QRectF title;      // what the title may take
  };
  Layout layout() const;

  Sidebar::Item item_;
  AnimatedValue* pressScale_;
};

// A painted column of sidebar entries: section headers and rows. The rows are built when the
// entries change (a page with sub-rows is opened, the language changes) and otherwise only take
// their new figures, badges and highlight.
class SidebarList : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarList(std::function<void(const MainPage&)> open, QWidget* parent = nullptr);
  // The room under the last entry.
  static constexpr int bottomMargin = 12;
  void setItems(std::vector<Sidebar::Item> items);
  const std::vector<Sidebar::Item>& items() const { return items_; }
  // The widget of an entry (a header's caption or a row), or nothing past the end.
  QWidget* entry(std::size_t index) const;
  // The row of an entry, or nothing for a header.
  SidebarRow* row(std::size_t index) const;

 private:
  std::function<void(const MainPage&)> open_;
  std::vector<Sidebar::Item> items_;
  std::vector<QWidget*> entries_;
  QVBoxLayout* column_;
};

}  // namespace ostrel

#pragma once

#include "CleanKit/Space/SpaceTree.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The squarified treemap of one folder's children: it paints the layout Treemap::layout gives for
// its size, a tile per child (at most 60) with its name and size when there is room, picked ones
// red. A click on a tile calls `open` with its entry; hovering shows its name and size.
class TreemapView : public QWidget {
  Q_OBJECT
 public:
  explicit TreemapView(std::function<void(const SpaceEntry&)> open, QWidget* parent = nullptr);
  void set(std::vector<SpaceEntry> entries, std::int64_t parentBytes, std::set<std::string> picked);
  // The entry under a point of the view, or nothing.
  const SpaceEntry* entryAt(const QPointF& point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::function<void(const SpaceEntry&)> open_;
  std::vector<SpaceEntry> entries_;
  std::int64_t parentBytes_ = 1;
  std::set<std::string> picked_;
};

}  // namespace ostrel

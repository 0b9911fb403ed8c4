#pragma once

#include "OstrelApp/Models/Views/MemoryPageRules.h"

#include <QWidget>

#include <utility>
#include <vector>

namespace ostrel {

// The memory bar: one rounded segment per slice, in its colour at 85 %, 2 points apart; each
// segment's tooltip names the slice, its amount and what it is.
class MemoryBarWidget : public QWidget {
  Q_OBJECT
 public:
  explicit MemoryBarWidget(QWidget* parent = nullptr);
  void setSlices(std::vector<MemoryPageRules::Slice> slices);
  const std::vector<MemoryPageRules::Slice>& slices() const { return slices_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::vector<MemoryPageRules::Slice> slices_;
  std::vector<std::pair<double, Rgba>> drawn_;  // each segment's width and colour as last painted
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Views/MemoryPageRules.h"

#include <QWidget>

#include <optional>

namespace ostrel {

// The trend card's chart: memory in use (green) and swap in use (yellow) in gigabytes over the
// chosen span, a rule at each record of high memory pressure, a dashed line at the installed
// memory, y marks labelled in whole gigabytes and about four times of day. 150 points high.
class MemoryTrendChart : public QWidget {
  Q_OBJECT
 public:
  explicit MemoryTrendChart(QWidget* parent = nullptr);
  // Draws again only when the trend differs from the one drawn.
  void setTrend(MemoryPageRules::Trend trend);
  const MemoryPageRules::Trend& trend() const { return trend_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MemoryPageRules::Trend trend_;
};

}  // namespace ostrel

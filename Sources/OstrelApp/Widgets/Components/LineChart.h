#pragma once

#include "OstrelApp/Models/Views/ChartModel.h"

#include <QWidget>

namespace ostrel {

// Draws a ChartModel: plot area with grid lines at the marks, time labels in the locale's short
// time format, the y marks and title, the legend at the top trailing edge, and the overlay text
// centred over an empty chart.
class LineChart : public QWidget {
  Q_OBJECT
 public:
  LineChart(int height, QWidget* parent = nullptr);
  void setModel(ChartModel model);
  const ChartModel& model() const { return model_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChartModel model_;
};

}  // namespace ostrel

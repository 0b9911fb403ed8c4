#pragma once

#include "OstrelApp/Models/Views/ChartModel.h"

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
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
  // A label laid out for the chart's font, with its advance.
  struct Label {
    QStaticText text;
    qreal advance = 0;
  };
  Label label(const QString& text, const QFont& font);
  // The labels of the last repaints; cleared when the font changes or more are kept than a chart
  // shows in a few minutes.
  static constexpr qsizetype mostLabels = 64;

  ChartModel model_;
  QFont labelFont_;
  QHash<QString, Label> labels_;
};

}  // namespace ostrel

#pragma once

#include <QWidget>

class QTimer;
class QVBoxLayout;

namespace ostrel {

class AdaptiveGrid;
class AppModels;
class LineChart;

// The overview page's content: the four ring gauges (temperature, CPU load, memory, disk), the
// chips (fans, system power, battery) and the ten-minute temperature chart. Gauges and chips open
// the page with the details. The gauges are rebuilt every 3 s and at every publication.
class OverviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewPage(AppModels& models, QWidget* parent = nullptr);
  ~OverviewPage() override;
  void refresh();
  AdaptiveGrid* gauges() const { return gauges_; }
  AdaptiveGrid* chips() const { return chips_; }

 private:
  void refreshGauges();

  AppModels& models_;
  AdaptiveGrid* gauges_;
  AdaptiveGrid* chips_;
  LineChart* chart_;
  QTimer* timer_;
  int subscription_ = 0;
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Views/OverviewPageRules.h"

#include <QWidget>

#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace ostrel {

class AdaptiveGrid;
class AppModels;
class LineChart;
class PulseCard;
class RingGauge;

// The overview page's content: the four ring gauges (temperature, CPU load, memory, disk), the
// chips (fans, system power, battery), the pulse card and the ten-minute temperature chart.
// Gauges and chips open the page with the details; the CPU load gauge scrolls to the pulse card. The gauges
// are read again every 3 s and at every publication; while the same gauges are shown their rings move to the
// new readings, otherwise the cards are rebuilt.
class OverviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewPage(AppModels& models, QWidget* parent = nullptr);
  ~OverviewPage() override;
  void refresh();
  AdaptiveGrid* gauges() const { return gauges_; }
  AdaptiveGrid* chips() const { return chips_; }
  PulseCard* pulseCard() const { return pulseCard_; }
  // Scrolls the enclosing page so that the pulse card is at its top.
  void scrollToPulse();

 private:
  void refreshGauges();
  void buildGauges(const std::vector<OverviewPageRules::Gauge>& gauges);

  // What the shown gauge cards were built from, and the parts a new reading updates in place.
  struct GaugeCard {
    OverviewPageRules::Gauge built;
    RingGauge* ring;
    QLabel* detail;
  };

  AppModels& models_;
  AdaptiveGrid* gauges_;
  AdaptiveGrid* chips_;
  LineChart* chart_;
  QWidget* pulsePanel_;
  PulseCard* pulseCard_;
  std::vector<GaugeCard> gaugeCards_;
  QTimer* timer_;
  int subscription_ = 0;
  int pulseSubscription_ = 0;
};

}  // namespace ostrel

#pragma once

#include "OstrelApp/Models/Support/WorkerRead.h"
#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelApp/Models/Views/OverviewPageRules.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace ostrel {

class AdaptiveGrid;
class PageModels;
class LineChart;
class PulseCard;
class RingGauge;

// The overview page's content: the four ring gauges (temperature, CPU load, memory, disk), the
// chips (fans, system power, battery), the pulse card and the ten-minute temperature chart. Gauges
// and chips open the page with the details; the CPU load gauge scrolls to the pulse card. While the
// page is shown the gauge row is rebuilt every 3 s, with the memory and disk figures read anew on a
// worker (they come from /proc and statvfs, which the window's thread does not wait on): on the
// live pulse's readings, which come every 3 s while its card holds it, so that both share one
// wake-up, and on a timer of its own when no reading comes. A monitor sample redraws the
// temperature gauge, the chips and the chart with the figures last read. The cards are built once
// and take each new reading, and the chips are built again only when one comes or goes.
class OverviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewPage(PageModels& models, QWidget* parent = nullptr);
  ~OverviewPage() override;
  void refresh();
  AdaptiveGrid* gauges() const { return gauges_; }
  AdaptiveGrid* chips() const { return chips_; }
  PulseCard* pulseCard() const { return pulseCard_; }
  // Scrolls the enclosing page so that the pulse card is at its top.
  void scrollToPulse();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The gauge row's tick: the memory and disk figures read again on a worker, the row rebuilt when
  // they come, and the next tick due in 3 s unless a pulse reading brings it first.
  void tick();
  void refreshGauges();
  void refreshChips();

  // The parts of a card that a new reading changes.
  struct GaugeCard {
    QLabel* title;
    RingGauge* ring;
    QLabel* detail;
  };
  struct ChipView {
    MainPage target;
    QWidget* button;
    QLabel* symbol;
    std::string symbolName;
    Rgba color;
    QLabel* value;
    QLabel* caption;
  };

  PageModels& models_;
  AdaptiveGrid* gauges_;
  AdaptiveGrid* chips_;
  LineChart* chart_;
  QWidget* pulsePanel_;
  PulseCard* pulseCard_;
  std::vector<GaugeCard> gaugeCards_;
  std::vector<ChipView> chipViews_;
  QTimer* timer_;  // the next tick, when no pulse reading comes first
  std::optional<SystemStats::Memory> memory_;
  std::optional<SystemStats::Disk> disk_;
  struct Figures {
    std::optional<SystemStats::Memory> memory;
    std::optional<SystemStats::Disk> disk;
  };
  WorkerRead<Figures> figures_;
  int subscription_ = 0;
  int pulseSubscription_ = 0;
};

}  // namespace ostrel

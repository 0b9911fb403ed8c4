#pragma once

#include <QWidget>

#include <string>

class QVBoxLayout;

namespace ostrel {

class AppModels;
class PulseCard;
struct MainPage;

// The status item's popover: the hottest temperature, the system power, the notch warning, the
// overview panel (pulse card, sensor groups, fans with their quick switches, battery, temperature chart), the
// monitor's error and the footer. Rebuilt from the monitor and the settings at every change, in
// the stored language. With `preview` the footer is the static picture without buttons.
class PopoverView : public QWidget {
  Q_OBJECT
 public:
  PopoverView(AppModels& models, bool preview, QWidget* parent = nullptr);
  ~PopoverView() override;
  void refresh();
  // The height its fixed width needs: wrapped texts count with the lines they take at that width.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void open(const MainPage& page);
  QWidget* header();
  QWidget* panel();
  QWidget* footer();

  AppModels& models_;
  bool preview_;
  QVBoxLayout* column_;
  // Built once and kept across the rebuilds of the rest; it holds the live pulse while a panel
  // is visible.
  PulseCard* pulseCard_;
  int subscription_ = 0;
  int defaultsToken_ = 0;
};

}  // namespace ostrel

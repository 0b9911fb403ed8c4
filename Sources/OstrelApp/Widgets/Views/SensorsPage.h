#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AdaptiveGrid;
class AppModels;

// The sensors page's content: the search bar, the unnamed-sensors switch with the refresh
// interval, the battery details and the adaptive grid of sensor cards, all filtered by the
// search. Unnamed sensors are sampled only while the page is shown and its switch is on.
class SensorsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SensorsPage(AppModels& models, QWidget* parent = nullptr);
  ~SensorsPage() override;
  void refresh();
  QLineEdit* search() const { return search_; }
  QToolButton* clearButton() const { return clear_; }
  QCheckBox* unnamedSwitch() const { return unnamed_; }
  AdaptiveGrid* grid() const { return grid_; }
  QWidget* batteryCard() const { return battery_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  AppModels& models_;
  QLineEdit* search_;
  QToolButton* clear_;
  QCheckBox* unnamed_;
  QLabel* refreshLabel_;
  QWidget* spinner_;
  QVBoxLayout* batteryBox_;
  QWidget* battery_ = nullptr;
  AdaptiveGrid* grid_;
  int subscription_ = 0;
};

}  // namespace ostrel

#pragma once

#include <QWidget>

#include <map>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class AppModels;
class FanControlCardWidget;
class LineChart;

// The fans page's content: the helper banner, a control card per fan, "All fans to Auto", the
// fan-speed chart and the safety note. Every action is a call of the monitor; each time the page
// comes on screen it asks the monitor to read the helper's state again.
class FansPage : public QWidget {
  Q_OBJECT
 public:
  explicit FansPage(AppModels& models, QWidget* parent = nullptr);
  ~FansPage() override;
  void refresh();
  FanControlCardWidget* card(int fan) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  AppModels& models_;
  QVBoxLayout* banner_;
  QVBoxLayout* cards_;
  std::map<int, FanControlCardWidget*> cardWidgets_;
  QLabel* noFans_;
  QWidget* allFans_;
  LineChart* chart_;
  int subscription_ = 0;
};

}  // namespace ostrel

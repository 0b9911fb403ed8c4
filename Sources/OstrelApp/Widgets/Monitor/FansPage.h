#pragma once

#include "OstrelApp/Models/Views/FansPageRules.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class FanControlCardWidget;
class LineChart;

// The fans page's content: the helper banner, a control card per fan, "All fans to Auto", the
// fan-speed chart and the safety note. Every action is a call of the monitor; each time the page
// comes on screen it asks the monitor to read the helper's state again. The banner is built when
// the helper's state changes what it says, the cards when a fan comes; each sample only updates
// them, so a button pressed while a sample arrives still takes the click.
class FansPage : public QWidget {
  Q_OBJECT
 public:
  explicit FansPage(PageModels& models, QWidget* parent = nullptr);
  ~FansPage() override;
  void refresh();
  FanControlCardWidget* card(int fan) const;
  // The page frame's introduction line, shown only while the machine may have fans
  // (FansPageRules::showsFanChart).
  void setIntroduction(QLabel* introduction);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PageModels& models_;
  QWidget* bannerWidget(const FansPageRules::Banner& banner);
  QWidget* failsafeBannerWidget();

  QVBoxLayout* banner_;
  std::optional<FansPageRules::Banner> shownBanner_;
  std::vector<QPushButton*> bannerButtons_;
  // While the helper's failsafe holds the fans.
  QWidget* failsafe_;
  QLabel* failsafeTitle_;
  QLabel* failsafeBody_;
  QVBoxLayout* cards_;
  std::map<int, FanControlCardWidget*> cardWidgets_;
  std::vector<int> shownFans_;
  QLabel* noFans_;
  QPointer<QLabel> introduction_;
  QLabel* safetyNote_;  // in the unit chosen for temperatures
  QWidget* allFans_;
  LineChart* chart_;
  int subscription_ = 0;
};

}  // namespace ostrel

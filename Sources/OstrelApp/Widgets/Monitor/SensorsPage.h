#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AdaptiveGrid;
class PageModels;
class IconTile;
class SwitchControl;
namespace SensorsPageRules {
struct Card;
}

// The sensors page's content: the search bar, the unnamed-sensors switch with the refresh
// interval, the battery details and the adaptive grid of sensor cards, all filtered by the search.
// The cards are built when the search or the sensors change and take each sample's values in
// place, so a key selected for copying stays selected. Escape in the search field clears it, a
// second Escape leaves it. Unnamed sensors are sampled only while the page is shown and its switch
// is on.
class SensorsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SensorsPage(PageModels& models, QWidget* parent = nullptr);
  ~SensorsPage() override;
  void refresh();
  QLineEdit* search() const { return search_; }
  QToolButton* clearButton() const { return clear_; }
  SwitchControl* unnamedSwitch() const { return unnamed_; }
  AdaptiveGrid* grid() const { return grid_; }
  QWidget* batteryCard() const { return battery_.panel; }
  QWidget* spinner() const { return spinner_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A card as built: what it lists (names and keys) and the parts a sample changes.
  struct CardView {
    std::string title;
    std::vector<std::pair<std::string, std::string>> rows;
    GlassPanel* panel = nullptr;
    IconTile* tile = nullptr;
    QLabel* headline = nullptr;
    std::vector<QLabel*> values;
  };
  struct BatteryView {
    GlassPanel* panel = nullptr;
    IconTile* tile = nullptr;
    QLabel* charging = nullptr;
    std::vector<QLabel*> values;
  };
  CardView buildCard(const SensorsPageRules::Card& card);
  void buildBattery(bool charging);

  PageModels& models_;
  GlassPanel* searchBar_;
  QLineEdit* search_;
  QToolButton* clear_;
  SwitchControl* unnamed_;
  QLabel* refreshLabel_;
  QWidget* spinner_;
  QVBoxLayout* batteryBox_;
  BatteryView battery_;
  AdaptiveGrid* grid_;
  std::vector<CardView> cards_;
  bool noMatch_ = false;
  bool built_ = false;
  int subscription_ = 0;
};

}  // namespace ostrel

#pragma once

#include "OstrelKit/Model/Snapshot.h"
#include "OstrelL10n/Language.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class Bar;
class CapsuleButton;
class FanRowWidget;
class LineChart;
class PulseCard;
class TapLabel;
struct MainPage;

// The status item's popover: the hottest temperature, the system power, the notch warning, the
// overview panel (pulse card, sensor groups, fans with their quick switches, battery, temperature
// chart), the monitor's error and the footer, in the stored language. It is built once and its
// values are written into it at each change; it is built anew only when what it holds changes (a
// sensor group or a fan comes or goes, a notice appears, the language changes). In its closed
// popover window it follows nothing (and its pulse card holds no pulse), and is brought up to date
// as it opens. With `preview` the footer is the static picture without buttons.
class PopoverView : public QWidget {
  Q_OBJECT
 public:
  PopoverView(PageModels& models, bool preview, QWidget* parent = nullptr);
  ~PopoverView() override;
  // Brings the view up to date now, also while its window is closed.
  void refresh();
  // Takes the height its content needs at its width, however tall the screen is.
  void fit();
  // The height its fixed width needs: wrapped texts count with the lines they take at that width.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the view is made of, as opposed to the values it shows.
  struct Shape {
    Language language = Language::english;
    bool iconHidden = false;
    bool sampled = false;
    std::vector<SensorGroup> groups;
    std::vector<std::pair<int, bool>> fans;  // id, "Custom" shown
    std::vector<bool> battery;               // which parts of the battery line are there
    bool power = false;
    bool error = false;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;
  void follow();
  void build();
  void fill();
  void open(const MainPage& page);
  QWidget* header();
  QWidget* panel();
  QWidget* footer();

  struct GroupLine {
    Bar* bar;
    QLabel* value;
  };
  struct FanLine {
    int id;
    FanRowWidget* row;
    CapsuleButton* automatic;
    CapsuleButton* max;
    CapsuleButton* custom;
  };

  PageModels& models_;
  Paint::BackdropPicture backdrop_;
  bool preview_;
  QVBoxLayout* column_;
  // Built once and kept across the rebuilds of the rest; it holds the live pulse while a panel
  // is visible.
  PulseCard* pulseCard_;
  std::optional<Shape> built_;
  QLabel* headline_ = nullptr;
  QLabel* model_ = nullptr;
  QLabel* power_ = nullptr;
  std::vector<GroupLine> groups_;
  std::vector<FanLine> fans_;
  std::vector<QLabel*> battery_;  // charge, temperature, power, health, cycles, as present
  QLabel* batterySymbol_ = nullptr;
  TapLabel* error_ = nullptr;
  LineChart* chart_ = nullptr;
  int subscription_ = 0;
  int defaultsToken_ = 0;
};

}  // namespace ostrel

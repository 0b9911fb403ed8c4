#pragma once

#include "OstrelKit/Model/Snapshot.h"
#include "OstrelL10n/Language.h"

#include "OstrelApp/Models/Support/WorkerRead.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QRect>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class Bar;
class CapsuleButton;
class ClampedLabel;
class FanRowWidget;
class LineChart;
class PulseCard;
class TapLabel;
struct MainPage;

// The status item's popover: the hottest temperature, the system power, the notch warning, the
// overview panel (pulse card, sensor groups, fans with their quick switches, battery, temperature
// chart), the monitor's error and the footer, in the stored language. It is built once and its
// values are written into it at each change; it is built anew only when what it holds changes (a
// sensor group or a fan comes or goes, a notice appears, the language changes). As the status
// item's popover (a popup window) it follows nothing while closed (and its pulse card holds no
// pulse), and is brought up to date as it opens. With `preview` the footer is the static picture
// without buttons.
//
// It takes the height its content needs, up to the room it is given (the screen's free height):
// the header and the footer (Open Ostrel, the pages, Quit) always show, and the blocks between
// them scroll when they need more. Each block is as tall as its content when the popover opens;
// while it stays open the pulse card grows when a reading needs more room and never shrinks, so
// that what lies under it stays where a pointer aims while programs come and go.
class PopoverView : public QWidget {
  Q_OBJECT
 public:
  PopoverView(PageModels& models, bool preview, QWidget* parent = nullptr);
  ~PopoverView() override;

  // The popover's window keeps this far from the edges of a screen's free area.
  static constexpr int screenMargin = 4;
  // The most height the popover takes in a screen's free area (the screen less its panels).
  static int roomIn(const QRect& area);

  // Brings the view up to date now, also while its window is closed.
  void refresh();
  // The most height it may take; no limit until it is told one.
  void setRoom(int height);
  // Brings the view up to date and lays it out for an opening: every block at its content's
  // height, its size final before it is shown.
  void prepareOpening();
  // Takes the height its content needs at its width, up to its room, laid out at once.
  void fit();
  // Its width, and the height its content needs up to its room: wrapped texts count with the
  // lines they take at that width.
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
    bool failsafe = false;  // the helper's failsafe holds the fans
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;
  // Whether it is closed: the status item's popover window, or a window holding it, not shown.
  bool closedPopover() const;
  void follow();
  void build();
  void fill();
  void openPage(const MainPage& page);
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
  int room_;
  QVBoxLayout* column_;
  // The blocks between the header and the footer, scrolling when they need more than the room
  // leaves them; built once, its content built anew with the rest.
  QScrollArea* middle_;
  QVBoxLayout* blocks_;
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
  ClampedLabel* error_ = nullptr;
  QLabel* failsafe_ = nullptr;
  LineChart* chart_ = nullptr;
  int subscription_ = 0;
  // The browser the "Browser pages" shortcut opens, looked up when it is chosen.
  WorkerRead<std::string> browserRead_;
  int defaultsToken_ = 0;
  int pulseSubscription_ = 0;
};

}  // namespace ostrel

#pragma once

#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Views/MemoryPageRules.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/Components/KeyedRows.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class AdaptiveGrid;
class ElidedLabel;
class MemoryBarWidget;
class MemoryTrendChart;
class SegmentedPicker;
struct MainPage;

// The Memory page: where the memory goes and the programs that hold it. A header with the
// verdict, a warning when swap has no room to grow, the breakdown with its bar and legend, the
// trend of memory and swap, the programs worth a restart, the programs by memory with quit, end
// and restart, and what swap is. Built once over the memory model and the live pulse's actions; a
// sample updates the values in place: a program keeps its row while it is listed, and only a row
// whose figures changed is drawn again. While shown it runs the model's sampling; the live pulse
// reads only while a quit or restart waits for its answer.
class MemoryPage : public QScrollArea {
  Q_OBJECT
 public:
  // `open` switches the main window to another page.
  MemoryPage(PageModels& models, std::function<void(const MainPage&)> open, QWidget* parent = nullptr);
  ~MemoryPage() override;

  int hours() const { return hours_; }
  void setHours(int hours);
  bool showAll() const { return showAll_; }
  void setShowAll(bool on);
  const std::set<std::string>& expanded() const { return expanded_; }
  void toggle(const std::string& id);
  ConfirmSheet* sheet() const { return sheet_.data(); }
  void confirmQuit(const MachinePulse::Hog& hog);
  void confirmRestart(const MachinePulse::Hog& hog);
  // Three more samples after an action, 2, 8 and 20 s later.
  void resample();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Actions;
  class ProgramRow;
  class SuspectRow;

  QWidget* header();
  QWidget* banner();
  QWidget* breakdownCard();
  QWidget* trendCard();
  QWidget* suspectsCard();
  QWidget* programsCard();
  QWidget* swapExplainer();
  // Builds the legend's items again when the slices shown or the swap figure come or go.
  void followLegend(const std::vector<MemoryPageRules::Slice>& slices, bool swap);
  void refresh();
  void refreshPrograms();
  void refreshSuspects();
  void holdPulse(ConfirmSheet* sheet);

  PageModels& models_;
  std::function<void(const MainPage&)> open_;
  int modelSubscription_ = 0;
  int pulseSubscription_ = 0;
  bool onScreen_ = false;
  bool pulseHeld_ = false;  // while a sheet of a quit or a restart is open
  const QObject* pulseSheet_ = nullptr;  // the last sheet opened while the pulse is held
  int hours_ = 6;
  bool showAll_ = false;
  std::set<std::string> expanded_;
  QPointer<ConfirmSheet> sheet_;

  QLabel* verdict_;
  QWidget* spinner_;
  QWidget* cards_;
  QWidget* banner_;
  QLabel* bannerText_;
  QLabel* used_;
  QLabel* usedOf_;
  QLabel* pill_;
  MemoryBarWidget* bar_;
  AdaptiveGrid* legend_;
  std::vector<std::string> legendIds_;
  std::vector<QLabel*> legendValues_;  // the slices' values, in the order of legendIds_
  QLabel* swapValue_ = nullptr;        // the swap figure; none on a machine without swap
  SegmentedPicker* span_;
  MemoryTrendChart* trend_;
  QWidget* trendBox_;
  QLabel* trendPlaceholder_;
  QWidget* suspects_;
  QVBoxLayout* suspectRows_;
  std::vector<std::string> suspectIds_;
  std::vector<SuspectRow*> suspectActions_;
  KeyedRows<ProgramRow> rows_;
  class QPushButton* showAllButton_;
  QLabel* messages_[3];
  class QToolButton* explainerToggle_;
  std::vector<QLabel*> explainerLines_;
  QLabel* programsNote_ = nullptr;  // why the list is empty, while it is
  QLabel* swapSinceStartup_;
  QLabel* trendTitle_;
};

}  // namespace ostrel

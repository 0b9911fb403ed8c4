#pragma once

#include "CleanKit/Model/CleanCategory.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class GlassPanel;
class PillButton;
class SpaceOverviewModel;

// "Where your disk space is": the header with the measure controls, the disk's capacity bar, the
// notes on the measurement, and one row per kind of space with its size, its share of the used
// space, its note, a suggested step, a way to the matching cleanup and its sub-rows when opened.
// Built once over the space overview model; its changes update the rows in place, and only a
// change in which rows are listed, or in their order, makes them anew. Coming on screen it asks
// for a measurement when the results are missing or stale; leaving the screen stops one.
class DiskOverviewView : public QScrollArea {
  Q_OBJECT
 public:
  // `openCleanup` leads to the disk cleanup of a category (none: its home); the main window
  // stops the measurement and starts the scan.
  DiskOverviewView(PageModels& models, std::function<void(std::optional<CleanCategory>)> openCleanup,
                   QWidget* parent = nullptr);
  ~DiskOverviewView() override;

  const std::set<std::string>& open() const { return open_; }
  void toggle(const std::string& id);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Row;
  class CapacityBar;
  QWidget* header();
  void refresh();
  void refreshRows();

  PageModels& models_;
  SpaceOverviewModel& model_;
  std::function<void(std::optional<CleanCategory>)> openCleanup_;
  int subscription_ = 0;
  int diskSubscription_ = 0;
  bool onScreen_ = false;
  std::set<std::string> open_;

  QLabel* subtitle_;
  QWidget* measuringControls_;
  QPushButton* stop_;
  QPushButton* measure_;
  QWidget* capacity_;
  CapacityBar* bar_;
  QLabel* caption_;
  QLabel* refreshNote_;
  QWidget* unreadable_;
  QLabel* unreadableText_;
  QLabel* overcount_;
  QLabel* stopped_;
  GlassPanel* list_;
  QVBoxLayout* rows_;
  std::vector<std::string> rowIDs_;
  std::map<std::string, Row*> rowByID_;
  QLabel* nothingFinished_;
  QWidget* measuring_;
};

}  // namespace ostrel

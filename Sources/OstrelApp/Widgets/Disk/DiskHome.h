#pragma once

#include "CleanKit/Model/CleanCategory.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <vector>

class QLabel;

namespace ostrel {

class AdaptiveGrid;
class PageModels;
class BigRoundButton;
class CategoryCard;
class DiskModel;
class HeroStatus;
class PillButton;
class SegmentedPicker;
class TapLabel;

// The first page of the disk cleanup: the hero that says what the cleanup is doing or found with
// its buttons (Scan; Stop; Clean, Scan again and the scope), one card per category, and the notes
// on a stopped scan, unreadable places, the last cleanup and Claude Code's own clean-up. Built
// once over the disk model; its changes update the page in place, and only a change in which
// categories have cards makes the cards anew.
class DiskHome : public QScrollArea {
  Q_OBJECT
 public:
  // `open` shows a category's page; `clean` asks for the confirmation of the selection.
  DiskHome(PageModels& models, std::function<void(CleanCategory)> open, std::function<void()> clean,
           QWidget* parent = nullptr);
  ~DiskHome() override;

  HeroStatus& hero() const { return *hero_; }

 private:
  QWidget* heroSection();
  QWidget* notesSection();
  void refresh();
  void refreshCards();

  PageModels& models_;
  DiskModel& model_;
  std::function<void(CleanCategory)> open_;
  std::function<void()> clean_;
  int subscription_ = 0;

  HeroStatus* hero_;
  PillButton* stop_;
  QWidget* results_;
  BigRoundButton* cleanButton_;
  SegmentedPicker* scope_;
  BigRoundButton* scanButton_;
  AdaptiveGrid* cards_;
  std::vector<CleanCategory> cardCategories_;
  std::map<CleanCategory, CategoryCard*> cardByCategory_;
  QWidget* partial_;
  QWidget* unreadable_;
  QLabel* unreadableText_;
  TapLabel* lastResult_;
  QLabel* claudeNote_;
  QLabel* unreadFiles_;
};

}  // namespace ostrel

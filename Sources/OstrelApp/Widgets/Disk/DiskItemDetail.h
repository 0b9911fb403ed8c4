#pragma once

#include "CleanKit/Model/CleanItem.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class DiskModel;

// The opened part of an item's card: its note, the command the user may run instead, how it would
// be removed, and then its parts, each ticked on its own (with All and None), or its first paths
// with a button that shows each in the file viewer. The ticks change the disk model's selection
// and nothing else. `set` updates it in place; the rows are made anew only when the item's parts
// or paths change.
class DiskItemDetail : public QWidget {
  Q_OBJECT
 public:
  DiskItemDetail(PageModels& models, const CleanItem& item, QWidget* parent = nullptr);
  void set(const CleanItem& item);

 private:
  struct PartRow {
    QToolButton* tick;
  };
  void rebuildRows();
  void refreshTicks();

  PageModels& models_;
  DiskModel& model_;
  CleanItem item_;
  QLabel* note_;
  QLabel* hint_;
  QLabel* safety_;
  QWidget* partsSection_;
  QLabel* sessions_;
  QScrollArea* partsScroll_;
  QVBoxLayout* partRows_;
  std::vector<PartRow> parts_;
  QWidget* pathsSection_;
  QVBoxLayout* pathRows_;
  QLabel* more_;
  std::vector<std::string> shownKeys_;
};

}  // namespace ostrel

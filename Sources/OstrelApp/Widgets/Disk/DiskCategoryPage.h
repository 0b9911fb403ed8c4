#pragma once

#include "CleanKit/Model/CleanCategory.h"

#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class PageModels;
class DiskItemCard;
class DiskModel;
class PillButton;

// The page of one cleaning category: its header with the category's size, the selected bytes and
// a search field (Ctrl+F), the list of its items as cards (build output grouped by project), what
// stands in for an empty list, and the footer with the scan's progress and Stop, or Safe, None,
// the count of selected items and Clean. Built once over the disk model; its changes update the
// cards in place, and only a change in which items are listed, or how they are grouped, makes the
// list anew. Coming on screen it adopts a saved report that covers the category.
class DiskCategoryPage : public QWidget {
  Q_OBJECT
 public:
  DiskCategoryPage(PageModels& models, CleanCategory category, std::function<void()> clean,
                   QWidget* parent = nullptr);
  ~DiskCategoryPage() override;

  QLineEdit& search() const { return *search_; }
  const std::set<std::string>& opened() const { return open_; }
  void toggleOpen(const std::string& id);
  // Ctrl+F: the search field takes the focus, unless a sheet is open over the main window.
  void focusSearch();
  std::vector<DiskItemCard*> cards() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* header();
  QWidget* footer();
  void refresh();
  void refreshList();

  PageModels& models_;
  DiskModel& model_;
  CleanCategory category_;
  std::function<void()> clean_;
  int subscription_ = 0;
  std::set<std::string> open_;

  QLabel* summary_;
  QLineEdit* search_;
  QToolButton* clearSearch_;
  QWidget* partial_;
  QVBoxLayout* list_;
  std::vector<std::string> listKeys_;
  std::map<std::string, DiskItemCard*> cardsByID_;
  QWidget* empty_;
  QLabel* emptySymbol_;
  QLabel* emptyText_;
  QLabel* emptyNote_;
  PillButton* emptyButton_;
  QWidget* scanFooter_;
  QLabel* progress_;
  PillButton* stop_;
  QWidget* selectionFooter_;
  PillButton* safe_;
  PillButton* none_;
  QLabel* count_;
  PillButton* cleanButton_;
};

}  // namespace ostrel

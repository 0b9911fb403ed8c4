#pragma once

#include "CleanKit/Browser/Tab.h"
#include "OstrelApp/Widgets/Components/KeyedRows.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ostrel {

class ChromePagesModel;
class ConfirmSheet;
class PageRow;
class SegmentedPicker;

// The browser pages page of one browser: its header with the summary and the check's buttons,
// the progress of a running check, the results (close review, notes, the pages to choose from,
// workers, hints), the selection footer and the confirmation before pages close. All state lives
// in the model; the view keeps the search text, the filter and the close plan waiting for
// confirmation. Built once and updated in place; the rows are rebuilt only when the listed pages
// or their order change.
class ChromePagesView : public QWidget {
  Q_OBJECT
 public:
  // The tabs to close, as they were when "Close selected pages" was pressed.
  struct ClosePlan {
    std::uint64_t id = 0;  // a new one for every request, so every request presents a sheet
    std::vector<ChromeInspector::Tab> tabs;
  };

  explicit ChromePagesView(ChromePagesModel& model, QWidget* parent = nullptr);
  ~ChromePagesView() override;

  // For tests: parts of the page by role.
  QLabel* summary() const { return summary_; }
  QAbstractButton* button(const std::string& role) const;  // see the object names in the source
  QLineEdit* search() const { return search_; }
  SegmentedPicker* filter() const { return filter_; }
  PageRow* row(const std::string& selectionID) const;
  std::vector<std::string> rowIDs() const { return rowIDs_; }
  ConfirmSheet* sheet() const;
  const std::optional<ClosePlan>& confirming() const { return confirming_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildHeader(QVBoxLayout* page);
  QWidget* buildProgress();
  QWidget* buildContent();
  QWidget* buildFooter();
  void refresh();
  void refreshProgress();
  void refreshContent();
  void refreshRows();
  void refreshSheet();

  ChromePagesModel& model_;
  int subscription_ = 0;
  std::optional<ClosePlan> confirming_;
  std::uint64_t plans_ = 0;
  bool onlyRecommended_ = false;

  QLabel* summary_;
  std::map<std::string, QAbstractButton*> buttons_;
  QVBoxLayout* column_;
  QWidget* progress_;
  QLabel* progressText_;
  QLabel* pauseIcon_;
  QProgressBar* progressBar_;
  QLabel* debuggingNote_;
  QWidget* content_;
  std::map<std::string, QLabel*> notes_;
  QWidget* review_;
  QLabel* reviewSummary_;
  QLabel* reviewDetail_;
  SegmentedPicker* filter_;
  QLineEdit* search_;
  KeyedRows<PageRow> rows_;
  std::vector<std::string> rowIDs_;
  QWidget* measurePrompt_;
  QWidget* workers_;
  QVBoxLayout* workerRows_;
  QWidget* hint_;
  QLabel* selectionCount_;
  QPointer<ConfirmSheet> sheet_;
  std::uint64_t sheetFor_ = 0;
};

}  // namespace ostrel

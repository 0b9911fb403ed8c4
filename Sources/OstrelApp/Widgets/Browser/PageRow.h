#pragma once

#include "OstrelApp/Models/Browser/ChromePagesRules.h"
#include "OstrelApp/Widgets/Components/GlassPanel.h"

#include <optional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace ostrel {

// One browser page in the list of pages to close: its checkbox, its title, site and place, whether
// it is its window's current page, its growth, the reasons to close it and the notes on why it
// cannot be ticked or was left open, and its memory. Highlighted when recommended; updated in
// place.
class PageRow : public GlassPanel {
  Q_OBJECT
 public:
  explicit PageRow(QWidget* parent = nullptr);
  void setRow(const ChromePagesRules::Row& row, bool recommended);

  QCheckBox* checkbox() const { return check_; }

 signals:
  void toggled(bool on);

 private:
  std::optional<ChromePagesRules::Row> shown_;
  QCheckBox* check_;
  QLabel* title_;
  QLabel* place_;
  QLabel* current_;
  QLabel* growth_;
  QVBoxLayout* reasons_;
  QLabel* refresh_;
  QLabel* notClosed_;
  QLabel* memory_;
};

}  // namespace ostrel

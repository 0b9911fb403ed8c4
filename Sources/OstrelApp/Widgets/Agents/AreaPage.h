#pragma once

#include "AgentDoctor/Report/Area.h"

#include <QScrollArea>

#include <string>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AgentScanner;
class PillButton;

// The page of one diagnostics area: header (tile, title, explanation, "Fix n" for the page's
// one-click fixes, search), the scan strip, the recent repairs, the empty-state panel, the area's
// general findings, one problem card per problem item and the collapsible healthy list. The lists
// follow the scanner and the search text; the page never starts a check by itself.
class AreaPage : public QScrollArea {
  Q_OBJECT
 public:
  AreaPage(AgentScanner& scanner, Area area, QWidget* parent = nullptr);
  ~AreaPage() override;
  void refresh();
  QLineEdit* searchField() const { return search_; }
  PillButton* fixButton() const { return fix_; }
  bool healthyShown() const { return showHealthy_; }
  void setHealthyShown(bool shown);

 private:
  void rebuildLists();

  AgentScanner& scanner_;
  Area area_;
  QVBoxLayout* lists_;
  QLineEdit* search_;
  QToolButton* clear_;
  PillButton* fix_ = nullptr;
  QWidget* fixHolder_;
  bool showHealthy_ = false;
  int subscription_ = 0;
};

}  // namespace ostrel

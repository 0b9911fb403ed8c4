#pragma once

#include "OstrelApp/Models/Pages/Sidebar.h"
#include "OstrelL10n/Language.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace ostrel {

class SidebarList;

// The main window's left column: the brand header, the scrolling page rows, a divider and the
// Settings row. It is as wide as its longest title needs in the language in force (236 to 320), so
// that at the window's default width no title is cut short. refresh() recomputes every row from
// the inputs; when the page changes, or the list or its view changes size, the list scrolls so
// that the selected row is in view (a sub-row low in the list included). A row already whole in
// view leaves the list where it is; otherwise the list stops where an entry begins, so that no
// row is left cut under the brand (the list's end, too, is such a place: it takes the room below its
// last row that this needs).
class MainSidebar : public QWidget {
  Q_OBJECT
 public:
  explicit MainSidebar(std::function<void(const MainPage&)> open, QWidget* parent = nullptr);
  void refresh(const Sidebar::Inputs& inputs);
  // Scrolls the list so that the selected row is in view, once its rows are laid out.
  void revealSelection();
  // The width at which every row the sidebar can list shows its whole title, within 236…320.
  int fittingWidth() const;
  // The titles of those rows, in the language in force.
  static QStringList titles();
  static constexpr int minimumWidth = 236;
  static constexpr int maximumWidth = 320;
  static constexpr int scrollBarWidth = 10;
  // The list's scroll offset that shows the selected row (from `top` to `bottom`, exclusive, in
  // the list) whole in a view `height` high, now at `offset` and scrolling up to `maximum`: the
  // offset itself while the row is whole in view; else the nearest of `entryTops` (where the
  // entries begin, ascending) that shows the row with 8 to spare, or with none to spare; else the
  // least scroll that shows it.
  // The room to add below a list whose entries begin at `entryTops` and which ends at `end`, in a
  // view `height` high, so that its end scrolled into view puts an entry's start at the top: 0 when
  // it fits the view or already ends so.
  static int endSpace(const std::vector<int>& entryTops, int end, int height);
  static int revealOffset(const std::vector<int>& entryTops, int top, int bottom, int offset, int height,
                          int maximum);
  const SidebarList& rows() const { return *rows_; }
  const SidebarList& settings() const { return *settings_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QScrollArea* scroll_;
  std::optional<MainPage> selected_;
  bool revealing_ = false;
  std::optional<Language> fittedFor_;  // the language the width was fitted to
  SidebarList* rows_;
  SidebarList* settings_;
};

}  // namespace ostrel

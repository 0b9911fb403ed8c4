#pragma once

#include "OstrelApp/Models/Pages/Sidebar.h"

#include <QWidget>

#include <functional>

namespace ostrel {

class SidebarList;

// The main window's left column: the brand header, the scrolling page rows, a divider and the
// Settings row. It keeps no state: refresh() recomputes every row from the inputs.
class MainSidebar : public QWidget {
  Q_OBJECT
 public:
  explicit MainSidebar(std::function<void(const MainPage&)> open, QWidget* parent = nullptr);
  void refresh(const Sidebar::Inputs& inputs);
  const SidebarList& rows() const { return *rows_; }
  const SidebarList& settings() const { return *settings_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SidebarList* rows_;
  SidebarList* settings_;
};

}  // namespace ostrel

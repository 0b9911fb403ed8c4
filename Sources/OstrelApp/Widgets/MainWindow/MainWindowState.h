#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"

#include <QObject>

namespace ostrel {

// The page the main window shows; starts at the overview and survives closing the window.
class MainWindowState : public QObject {
  Q_OBJECT
 public:
  const MainPage& page() const { return page_; }
  void setPage(const MainPage& page) {
    if (page == page_) return;
    page_ = page;
    emit pageChanged();
  }

 signals:
  void pageChanged();

 private:
  MainPage page_ = MainPage::overview();
};

}  // namespace ostrel

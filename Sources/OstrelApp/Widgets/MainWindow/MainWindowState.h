#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"
#include "Platform/Browser/BrowserInstall.h"

#include <QObject>

#include <optional>
#include <string>
#include <utility>

namespace ostrel {

// The page the main window shows; starts at the overview and survives closing the window. It also
// keeps which browser "Browser pages" means, as the sidebar last looked it up.
class MainWindowState : public QObject {
  Q_OBJECT
 public:
  const MainPage& page() const { return page_; }
  void setPage(const MainPage& page) {
    if (page == page_) return;
    page_ = page;
    emit pageChanged();
  }
  // The browser the sidebar's Browser pages row and the menu's Browser pages open: the one the
  // last lookup found (the lookup walks the process table, so it runs on a worker); before any
  // lookup answered, the known browser whose page is shown, else the first known browser (what
  // the lookup finds where none runs or is installed).
  std::string browserApp() const {
    if (browserApp_) return *browserApp_;
    if (page_.kind == MainPage::Kind::browser && BrowserInstall::isKnown(page_.browserApp)) return page_.browserApp;
    return BrowserInstall::known().front().app;
  }
  void setBrowserApp(std::string app) { browserApp_ = std::move(app); }

 signals:
  void pageChanged();

 private:
  MainPage page_ = MainPage::overview();
  std::optional<std::string> browserApp_;  // what the last lookup found
};

}  // namespace ostrel
